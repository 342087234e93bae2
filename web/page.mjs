// The page: a button starts the emulated machine afresh with the three
// programs on C:, the sample on B: and the tree on D:, and runs one of them.
// Its frames are drawn on the canvas, the canvas's keys go to the machine,
// and the files on B: can be downloaded while it runs.
import { drives } from './drives.mjs';
import { emulatorKey } from './keys.mjs';
import { configuration, startMachine } from './machine.mjs';

const programNames = ['HEXCONV', 'RAMIXOUT', 'SUBDIRS'];

// What each button types at the prompt.
const commands = { HEXCONV: 'HEXCONV', SUBDIRS: 'SUBDIRS', RAMIXOUT: 'RAMIXOUT D:' };

const screen = document.getElementById('screen');
const context = screen.getContext('2d');
const statusLine = document.getElementById('status');
const fileList = document.getElementById('files');

let machine = null;      // the emulator's command interface while one runs
let starting = null;     // the start in progress
let frame = null;        // the newest frame not drawn yet
let shown = null;        // the machine whose frames the screen shows, also while its start is watched
const keysDown = new Set();
const startingNames = new Set(Object.keys(drives.B));
let listed = '';         // the list of B:'s files shown, as JSON

// The host folder of each drive, as the autoexec mounts it.
const folders = { B: 'b', D: 'd' };

async function startingFiles() {
  const files = [];
  for (const name of programNames) {
    const response = await fetch(`programs/${name}.COM`);
    if (!response.ok) throw new Error(`${name}.COM is not built (${response.status})`);
    files.push({ path: `programs/${name}.COM`, contents: new Uint8Array(await response.arrayBuffer()) });
  }
  for (const [drive, tree] of Object.entries(drives)) {
    for (const [dosPath, contents] of Object.entries(tree)) {
      files.push({ path: `${folders[drive]}/${dosPath.replace(/\\/g, '/')}`, contents: contents.slice() });
    }
  }
  return files;
}

function showStatus(text) {
  statusLine.textContent = text;
}

function draw() {
  const pending = frame;
  frame = null;
  if (!pending) return;
  const { rgb, rgba, width, height } = pending;
  if (screen.width !== width || screen.height !== height) {
    screen.width = width;
    screen.height = height;
  }
  const image = context.createImageData(width, height);
  if (rgba) {
    image.data.set(rgba.subarray(0, width * height * 4));
  } else {
    for (let from = 0, to = 0; to < image.data.length; from += 3, to += 4) {
      image.data[to] = rgb[from];
      image.data[to + 1] = rgb[from + 1];
      image.data[to + 2] = rgb[from + 2];
      image.data[to + 3] = 255;
    }
  }
  context.putImageData(image, 0, 0);
}

async function stopMachine() {
  const running = machine;
  machine = null;
  shown = null;
  releaseKeys(running);
  if (running) await running.exit();
}

async function run(program) {
  if (starting) await starting.catch(() => {});
  starting = (async () => {
    await stopMachine();
    frame = null;
    listed = '';
    fileList.replaceChildren();
    context.fillStyle = '#000';
    context.fillRect(0, 0, screen.width, screen.height);
    showStatus(`Starting the machine for ${program}…`);
    const autoexec = ['mount c programs', 'mount b b', 'mount d d', 'c:', 'cls', commands[program]];
    const init = [{ dosboxConf: configuration(autoexec), jsdosConf: { version: emulators.version } },
                  ...(await startingFiles())];
    machine = await startMachine(emulators, init, (started) => {
      shown = started;
      started.events().onFrame((rgb, rgba) => {
        if (started !== shown) return;
        if (!frame) requestAnimationFrame(draw);
        frame = { rgb, rgba, width: started.width(), height: started.height() };
      });
    });
    showStatus(`${program} is running: click the screen and type.`);
    screen.focus();
  })();
  try {
    await starting;
  } catch (error) {
    showStatus(`The machine did not start: ${error.message}`);
  } finally {
    starting = null;
  }
}

// Keys reach the machine only while the screen has the focus, as presses
// and releases of the physical keys, so Shift and Ctrl work as on a PC.
function onKey(event, pressed) {
  const key = emulatorKey(event.code);
  if (key === null || !machine) return;
  event.preventDefault();
  if (pressed) keysDown.add(key);
  else keysDown.delete(key);
  machine.sendKeyEvent(key, pressed);
}

function releaseKeys(target) {
  for (const key of keysDown) target?.sendKeyEvent(key, false);
  keysDown.clear();
}

screen.addEventListener('keydown', (event) => onKey(event, true));
screen.addEventListener('keyup', (event) => onKey(event, false));
screen.addEventListener('blur', () => releaseKeys(machine));
screen.addEventListener('mousedown', () => screen.focus());

// The files on drive B:, looked at once a second while a machine runs.

function filesOf(tree, folder) {
  const node = (tree.nodes || []).find((entry) => entry.name === folder);
  return (node?.nodes || []).filter((entry) => entry.nodes === null)
    .map((entry) => ({ name: entry.name, size: entry.size }))
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

async function refreshFiles() {
  const running = machine;
  if (!running) return;
  const files = filesOf(await running.fsTree(), folders.B);
  const listing = JSON.stringify(files);
  if (listing === listed || running !== machine) return;
  listed = listing;
  fileList.replaceChildren(...files.map((file) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.textContent = `Download ${file.name}`;
    button.dataset.file = file.name;
    button.addEventListener('click', () => download(file.name));
    const note = startingNames.has(file.name) ? '' : ', written in this run';
    item.append(button, ` ${file.size} bytes${note}`);
    return item;
  }));
}

const reading = new Set(); // the emulator takes one read of a file at a time

async function download(name) {
  const running = machine;
  if (!running || reading.has(name)) return;
  reading.add(name);
  try {
    const contents = await running.fsReadFile(`${folders.B}/${name}`);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([contents], { type: 'application/octet-stream' }));
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  } finally {
    reading.delete(name);
  }
}

setInterval(() => refreshFiles().catch(() => {}), 1000);

for (const program of programNames) {
  document.getElementById(`run-${program}`).addEventListener('click', () => run(program));
}

// The emulator's licence, as its package states it.
fetch('emulator/package.json').then((response) => response.json()).then((info) => {
  document.getElementById('emulator-name').textContent = `${info.name} ${info.version}`;
  document.getElementById('emulator-licence').textContent = info.license;
}).catch(() => {});

emulators.pathPrefix = new URL('emulator/', location.href).href;
