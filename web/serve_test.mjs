// The page's server over a made-up build folder: what it serves, and the
// paths it refuses because they lead out of its three places.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { startServer } from './serve.mjs';

const build = fs.mkdtempSync(path.join(os.tmpdir(), 'web-serve-'));
const dist = path.join(build, 'node', 'node_modules', 'emulators', 'dist');
let server, port;

before(async () => {
  fs.mkdirSync(dist, { recursive: true });
  fs.mkdirSync(path.join(build, 'dos'));
  fs.mkdirSync(path.join(build, 'bin'));
  fs.writeFileSync(path.join(dist, 'emulators.js'), 'window.emulators = {};\n');
  fs.writeFileSync(path.join(dist, 'wdosbox-x.wasm'), Buffer.from([0, 0x61, 0x73, 0x6d]));
  fs.writeFileSync(path.join(dist, '..', 'package.json'), '{"license": "GPL-2.0"}');
  fs.writeFileSync(path.join(dist, '..', 'secret.txt'), 'beside dist');
  fs.writeFileSync(path.join(build, 'dos', 'HEXCONV.COM'), Buffer.from([0xc3]));
  fs.writeFileSync(path.join(build, 'dos', 'KEYFEED.COM'), Buffer.from([0xc3]));
  fs.writeFileSync(path.join(build, 'bin', 'hexconv'), 'host binary');
  fs.writeFileSync(path.join(build, 'outside.txt'), 'outside');
  fs.symlinkSync(path.join(build, 'outside.txt'), path.join(dist, 'link.txt'));
  server = await startServer(build, 0);
  port = server.address().port;
});

after(() => {
  server.close();
  fs.rmSync(build, { recursive: true, force: true });
});

// The request path goes out as written, not cleaned by the client.
function get(requestPath, method = 'GET') {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, path: requestPath, method }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, type: response.headers['content-type'],
                                         body: Buffer.concat(chunks) }));
    });
    request.on('error', reject);
    request.end();
  });
}

test('it listens on the loopback address only', () => {
  assert.equal(server.address().address, '127.0.0.1');
});

test('it serves the page, the emulator and the three programs', async () => {
  const cases = [
    ['/', 'text/html; charset=utf-8', fs.readFileSync(new URL('index.html', import.meta.url))],
    ['/page.mjs', 'text/javascript; charset=utf-8', fs.readFileSync(new URL('page.mjs', import.meta.url))],
    ['/emulator/emulators.js', 'text/javascript; charset=utf-8', Buffer.from('window.emulators = {};\n')],
    ['/emulator/wdosbox-x.wasm', 'application/wasm', Buffer.from([0, 0x61, 0x73, 0x6d])],
    ['/emulator/package.json', 'application/json', Buffer.from('{"license": "GPL-2.0"}')],
    ['/programs/HEXCONV.COM', 'application/octet-stream', Buffer.from([0xc3])],
  ];
  for (const [requestPath, type, body] of cases) {
    const response = await get(requestPath);
    assert.equal(response.status, 200, requestPath);
    assert.equal(response.type, type, requestPath);
    assert.deepEqual(response.body, body, requestPath);
  }
});

test('paths that lead out of its places are not found', async () => {
  const refused = [
    '/../CMakeLists.txt',                  // out of the page's folder
    '/%2e%2e/CMakeLists.txt',              // the same, encoded
    '/emulator/../secret.txt',             // out of dist
    '/emulator/%2E%2E%2Fsecret.txt',       // encoded, slash and all
    '/emulator/..%5Csecret.txt',           // a backslash
    '/emulator/secret.txt',                // beside dist, not one of the two named files
    '/emulator/link.txt',                  // a link in dist to a file outside
    '/programs/KEYFEED.COM',               // a built .COM that is not one of the three
    '/programs/../bin/hexconv',
    '/programs/HEXCONV.COM%00',
    '/%zz',                                // not decodable
    '/nothing-here.html',
  ];
  for (const requestPath of refused) {
    const response = await get(requestPath);
    assert.equal(response.status, 404, requestPath);
    assert.doesNotMatch(response.body.toString(), /outside|beside dist|host binary/, requestPath);
  }
});

test('it takes no writes', async () => {
  assert.equal((await get('/', 'POST')).status, 405);
  assert.equal((await get('/programs/HEXCONV.COM', 'PUT')).status, 405);
});
