// The page in headless Chromium, driven with real key presses on its
// screen: H then C on the sample, the finder on D:, the remover's answer.
// Each screen is read back as text and compared with what the host build
// shows at the same point; the downloaded files are compared byte for byte.
//   node web/page_test.mjs --build DIR --screenshots DIR
// Exits 77 (skipped) when no Chromium is found (CHROMIUM, or chromium on PATH).
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { drives, sampleName } from './drives.mjs';
import { calibrationLines, cellShapes, makeReader } from './screen_text.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : fallback;
};
const buildDir = path.resolve(option('--build', path.join(here, '..', 'build')));
const shotsDir = path.resolve(option('--screenshots', path.join(buildDir, 'web', 'screenshots')));
const binDir = path.join(buildDir, 'bin');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  return null;
}

const chromiumPath = findChromium();
if (!chromiumPath) {
  console.log('skipped: no chromium on PATH and CHROMIUM not set');
  process.exit(77);
}
const nodeModules = path.join(buildDir, 'node', 'node_modules');
for (const name of ['playwright-core', 'emulators']) {
  if (!fs.existsSync(path.join(nodeModules, name, 'package.json'))) {
    console.log(`skipped: no ${name} in ${nodeModules} (scripts/setup.sh: ensure_node_packages)`);
    process.exit(77);
  }
}
const { chromium } = createRequire(path.join(nodeModules, '..', 'package.json'))('playwright-core');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'web-test-'));
const cleanups = [() => fs.rmSync(scratch, { recursive: true, force: true })];
const started = Date.now();
const log = (text) => console.log(`${((Date.now() - started) / 1000).toFixed(1)} s: ${text}`);

// The host build's run of a program with these keys and drives: standard
// output, and the files of each drive folder afterwards.
function hostRun(program, keys, folders, args = []) {
  const env = { ...process.env };
  for (const [drive, folder] of Object.entries(folders)) env[`DOS_DRIVE_${drive}`] = folder;
  delete env.COLUMNS;
  const result = spawnSync(path.join(binDir, program), args, { input: keys, env });
  return result.stdout.toString('latin1');
}

function writeTree(folder, tree) {
  for (const [dosPath, contents] of Object.entries(tree)) {
    const file = path.join(folder, ...dosPath.split('\\'));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, contents);
  }
}

// The page's server, started as `./run web` starts it, on a free port.
async function startServer() {
  const server = spawn(process.execPath, [path.join(here, 'serve.mjs'), '--build', buildDir, '--port', '0'],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
  cleanups.push(() => server.kill());
  return new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /^(http:\/\/127\.0\.0\.1:\d+\/)\n/.exec(out);
      if (match) resolve(match[1]);
    });
    server.on('exit', (code) => reject(new Error(`the server ended with ${code}: ${out}`)));
  });
}

// The shapes of the page's screen as the canvas shows it.
function screenShapes(page) {
  return page.evaluate((source) => {
    const shapesOf = new Function(`return ${source}`)();
    const canvas = document.getElementById('screen');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    return shapesOf(pixels.data, canvas.width, canvas.height, 4);
  }, cellShapes.toString());
}

// A glyph table from a machine of the same emulator that types known text.
async function calibrate(page) {
  const shapes = await page.evaluate(async ([source, lines]) => {
    const shapesOf = new Function(`return ${source}`)();
    const { configuration, startMachine } = await import('./machine.mjs');
    const text = new TextEncoder().encode(lines.join('\r\n') + '\r\n');
    const conf = configuration(['mount c text', 'c:', 'cls', 'type CHARS.TXT']);
    let frame = null;
    const machine = await startMachine(emulators, [{ dosboxConf: conf, jsdosConf: { version: emulators.version } },
                                                   { path: 'text/CHARS.TXT', contents: text }],
                                       (started) => started.events().onFrame((rgb) => { frame = rgb; }));
    const deadline = Date.now() + 20000;
    for (;;) {
      if (frame) {
        const shapes = shapesOf(frame, machine.width(), machine.height(), 3);
        const blank = '0'.repeat(shapes.rows[0][0].length);
        // Typed out: the second line's last character, the prompt below it and its cursor.
        if (shapes.rows[1][lines[1].length - 1] !== blank && shapes.rows[2][0] !== blank &&
            shapes.rows[2][4] !== blank) {
          await machine.exit();
          return shapes;
        }
      }
      if (Date.now() > deadline) {
        const seen = frame ? shapesOf(frame, machine.width(), machine.height(), 3).rows.slice(0, 4)
          .map((row) => row.map((shape) => (/[^0]/.test(shape) ? '#' : '.')).join('')).join('\n') : 'no frame';
        throw new Error(`the calibration text never appeared; cells in use:\n${seen}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }, [cellShapes.toString(), calibrationLines]);
  return makeReader(shapes, calibrationLines);
}

async function main() {
  fs.mkdirSync(shotsDir, { recursive: true });
  fs.rmSync(path.join(shotsDir, 'failed.png'), { force: true }); // a failed run's screen
  const address = await startServer();
  log(`server at ${address}`);
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  cleanups.unshift(() => browser.close());
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 1300 } });
  const page = await context.newPage();
  // A bound on failure, not a measure: on a loaded machine the emulator
  // takes far longer to start.
  page.setDefaultTimeout(120000);
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  let startsMadeAgain = 0;
  page.on('console', (message) => { if (message.text().includes('stopped at its start')) startsMadeAgain++; });
  await page.goto(address);

  const packageInfo = JSON.parse(fs.readFileSync(path.join(nodeModules, 'emulators', 'package.json')));
  await page.waitForFunction((licence) => document.getElementById('emulator-licence').textContent === licence,
                             packageInfo.license);
  const licenceLink = await page.evaluate(() => document.getElementById('emulator-licence').closest('a').href);
  assert.equal((await page.request.get(licenceLink)).status(), 200, 'the licence text is served');

  const readScreen = await calibrate(page);
  log('glyph table made');
  const screenText = async () => readScreen(await screenShapes(page));

  // Waits until the screen's text satisfies test, and returns it.
  async function waitForScreen(what, test, timeout = 120000) {
    const deadline = Date.now() + timeout;
    let text;
    for (;;) {
      text = await screenText();
      if (test(text)) return text;
      if (Date.now() > deadline) {
        await page.screenshot({ path: path.join(shotsDir, 'failed.png') });
        throw new Error(`the screen never showed ${what}; it shows:\n${text.join('\n')}`);
      }
      await page.waitForTimeout(200);
    }
  }
  const showing = (fragment) => (text) => text.some((line) => line.includes(fragment));

  // Typed as a PC's keys on the screen, clicked first as a visitor would:
  // letters without Shift are small.
  async function typeKeys(keys) {
    await page.click('#screen');
    const names = { '.': 'Period', '*': 'Shift+Digit8', ':': 'Shift+Semicolon', '\r': 'Enter' };
    for (const key of keys) {
      const name = names[key] ?? (/[a-z]/.test(key) ? `Key${key.toUpperCase()}` : /[0-9]/.test(key) ? `Digit${key}` : null);
      assert.ok(name, `no key for ${JSON.stringify(key)}`);
      await page.keyboard.press(name, { delay: 20 });
      await page.waitForTimeout(40);
    }
  }

  async function startProgram(program, ready) {
    await page.click(`#run-${program}`);
    const status = await page.waitForFunction((name) => {
      const text = document.getElementById('status').textContent;
      return (text.startsWith(`${name} is running`) || text.startsWith('The machine did not start')) && text;
    }, program);
    const text = await status.jsonValue();
    assert.ok(text.startsWith(`${program} is running`), text);
    return waitForScreen(ready, showing(ready));
  }

  // The screen as the host build's headless dump shows it, 25 lines.
  const hostScreen = (stdout) => stdout.split('\n').slice(0, 25);

  async function download(name) {
    await page.waitForSelector(`button[data-file="${name}"]`);
    const [file] = await Promise.all([page.waitForEvent('download'), page.click(`button[data-file="${name}"]`)]);
    assert.equal(file.suggestedFilename(), name);
    return fs.readFileSync(await file.path());
  }

  // The converter: H on the sample, then C on the hex text it wrote.
  {
    const hostB = path.join(scratch, 'b');
    writeTree(hostB, drives.B);
    const toHex = 'hhello.com\rhello.hex\r';
    const fromHex = 'chello.hex\rhello2.com\r';
    const afterH = hostScreen(hostRun('hexconv', toHex, { B: hostB }));
    // Each C from the drive as H left it: the menu lists what is there.
    const hexB = path.join(scratch, 'b-after-h');
    fs.cpSync(hostB, hexB, { recursive: true });
    const atChecksum = hostScreen(hostRun('hexconv', fromHex, { B: hexB }));
    fs.rmSync(hexB, { recursive: true });
    fs.cpSync(hostB, hexB, { recursive: true });
    const afterC = hostScreen(hostRun('hexconv', fromHex + '\r', { B: hexB }));

    const menu = await startProgram('HEXCONV', 'Enter Function Code:');
    assert.ok(menu.includes('HELLO   .COM'), `the menu lists the sample:\n${menu.join('\n')}`);
    await typeKeys(toHex);
    assert.deepEqual(await waitForScreen('the report of H', showing(' created. ')), afterH);
    await page.waitForSelector('button[data-file="HELLO.HEX"]');
    await page.screenshot({ path: path.join(shotsDir, 'hexconv-h.png') });
    log('H done');
    await typeKeys('\r');
    await waitForScreen('HELLO.HEX in the menu', showing('HELLO   .HEX'));
    await typeKeys(fromHex);
    assert.deepEqual(await waitForScreen('the checksum report', showing('Checksum found')), atChecksum);
    await typeKeys('\r');
    assert.deepEqual(await waitForScreen('the report of C', showing(' created. ')), afterC);
    log('C done');

    assert.deepEqual(await download('HELLO.HEX'), fs.readFileSync(path.join(hexB, 'HELLO.HEX')),
                     'the hex text is what the host build writes');
    const padded = Buffer.alloc(Math.ceil(drives.B[sampleName].length / 128) * 128);
    padded.set(drives.B[sampleName]);
    assert.deepEqual(await download('HELLO2.COM'), padded, 'the round trip gives the sample padded to 128');
    await page.screenshot({ path: path.join(shotsDir, 'hexconv-c.png') });
    await typeKeys('\rx');
    await waitForScreen('the prompt after X', showing('C:\\>'));
  }

  // The finder: drive D:, pattern *.txt; its lines as the host prints them.
  {
    const hostD = path.join(scratch, 'd');
    writeTree(hostD, drives.D);
    const keys = 'd*.txt\r';
    const expected = hostRun('subdirs', keys, { D: hostD }).replace(/\x07/g, '').split('\r\n');
    await startProgram('SUBDIRS', 'Disc Drive letter');
    await typeKeys(keys);
    // The listing's last line has no line end, so the shell's prompt follows it.
    expected[expected.length - 1] += 'C:\\>';
    const text = await waitForScreen('the prompt after the listing', showing('C:\\>'));
    assert.deepEqual(text.slice(0, expected.length), expected);
    await page.screenshot({ path: path.join(shotsDir, 'subdirs.png') });
    log('SUBDIRS done');
  }

  // The remover: there is no ramix driver, so D: is not a ramix device.
  {
    const expected = hostRun('ramixout', '', { D: scratch }, ['D:']).split('\r\n')[0];
    assert.equal(expected, 'Drive D is not a ramix device.');
    const text = await startProgram('RAMIXOUT', 'C:\\>');
    assert.equal(text[0], expected);
    await page.screenshot({ path: path.join(shotsDir, 'ramixout.png') });
    log('RAMIXOUT done');
    // The prompt stays for more: the sample is a program that runs.
    await typeKeys('b:hello\r');
    await waitForScreen('the sample\'s greeting', (lines) => lines.includes('Hello from drive B:'));
  }

  assert.deepEqual(pageErrors, [], 'the page raised no errors');
  log(`${startsMadeAgain} of the emulator's starts stopped and were made again`);
}

try {
  await main();
  log(`passed; screenshots in ${shotsDir}`);
} catch (error) {
  console.error(error.stack || String(error));
  process.exitCode = 1;
} finally {
  for (const cleanup of cleanups) await cleanup();
}
