// The page's server: node's http module and nothing else, on 127.0.0.1.
//   node web/serve.mjs --build DIR [--port N]
// It serves three places and nothing outside them:
//   /                  this folder (the page)
//   /emulator/         the emulator package's dist folder in DIR's npm install,
//                      and the package's package.json and LICENSE by name
//   /programs/NAME.COM the three built programs in DIR/dos
// Port 0 takes a free port. The address goes to standard output as one line.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const pageRoot = path.dirname(fileURLToPath(import.meta.url));
const programs = ['HEXCONV.COM', 'RAMIXOUT.COM', 'SUBDIRS.COM'];

const types = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.map': 'application/json',
  '.png': 'image/png',
};

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

// The file a URL path names below root, or null when the path is malformed
// or leads out of root, also through a link.
export function fileBelow(root, urlPath) {
  let relative;
  try {
    relative = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (relative.includes('\0') || relative.includes('\\')) return null;
  const parts = relative.split('/').filter((part) => part !== '');
  if (parts.some((part) => part === '..' || part === '.')) return null;
  let realRoot, real;
  try {
    realRoot = fs.realpathSync(root);
    real = fs.realpathSync(path.join(realRoot, ...parts));
  } catch {
    return null;
  }
  if (real !== realRoot && !real.startsWith(realRoot + path.sep)) return null;
  return real;
}

// Where a request's path leads, or null.
export function resolveRequest(buildDir, urlPath) {
  const packageDir = path.join(buildDir, 'node', 'node_modules', 'emulators');
  if (urlPath === '/emulator/package.json' || urlPath === '/emulator/LICENSE') {
    return fileBelow(packageDir, urlPath.slice('/emulator/'.length));
  }
  if (urlPath.startsWith('/emulator/')) {
    return fileBelow(path.join(packageDir, 'dist'), urlPath.slice('/emulator/'.length));
  }
  if (urlPath.startsWith('/programs/')) {
    const name = urlPath.slice('/programs/'.length);
    return programs.includes(name) ? fileBelow(path.join(buildDir, 'dos'), name) : null;
  }
  if (urlPath === '/') return path.join(pageRoot, 'index.html');
  return fileBelow(pageRoot, urlPath);
}

function answer(response, status, text) {
  response.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
  response.end(text + '\n');
}

export function startServer(buildDir, port) {
  const server = http.createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      return answer(response, 405, 'only GET and HEAD');
    }
    const urlPath = (request.url || '/').split('?')[0];
    const file = resolveRequest(buildDir, urlPath);
    let stat = null;
    try {
      stat = file && fs.statSync(file);
    } catch {}
    if (!stat || !stat.isFile()) return answer(response, 404, 'not found');
    response.writeHead(200, {
      'Content-Type': types[path.extname(file).toLowerCase()] || 'application/octet-stream',
      'Content-Length': stat.size,
      'Cache-Control': 'no-cache',
    });
    if (request.method === 'HEAD') return response.end();
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const buildDir = path.resolve(option('--build', path.join(pageRoot, '..', 'build')));
  const port = Number(option('--port', '8000'));
  try {
    const server = await startServer(buildDir, port);
    console.log(`http://127.0.0.1:${server.address().port}/`);
  } catch (error) {
    console.error(`cannot serve on 127.0.0.1:${port}: ${error.message}`);
    process.exit(1);
  }
}
