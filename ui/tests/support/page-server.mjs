// Serves the pages over loopback as the program serves them: pages at
// "/<page>.html", scripts and style sheets at "/assets/<module>.<ext>", HTML
// with the program's content security policy, everything else a plain 404.
//
// The switch for the page tests: QUARN_ASSET_SERVER names the program's own
// asset server binary, which serves the packed asset table with the shell's
// headers (`make test-ui` sets it); QUARN_PAGE_BASE_URL points at any other
// running server; with neither, this file serves ui/ as it is.

import { spawn } from 'node:child_process';
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data:",
  "font-src 'self' data:",
  "connect-src 'self'",
  "base-uri 'none'",
  "form-action 'none'",
  "frame-ancestors 'none'",
  "object-src 'none'",
  "script-src 'self'",
].join('; ');

const CONTENT_TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript' };

// The file behind a request path, or null.
export function fileForPath(requestPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(requestPath);
  } catch {
    return null;
  }
  let match;
  if ((match = /^\/([a-z]+)\.html$/.exec(decoded))) return path.join(UI_DIR, 'pages', `${match[1]}.html`);
  if ((match = /^\/assets\/([a-z][a-z-]*)\.js$/.exec(decoded))) return path.join(UI_DIR, 'src', `${match[1]}.js`);
  if ((match = /^\/assets\/([a-z][a-z-]*)\.css$/.exec(decoded))) return path.join(UI_DIR, 'styles', `${match[1]}.css`);
  return null;
}

async function answer(request, response) {
  const url = new URL(request.url, 'http://loopback');
  const file = fileForPath(url.pathname);
  const body = file ? await fs.readFile(file).catch(() => null) : null;
  if (!body) {
    response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
    response.end(`not found: ${url.pathname}`);
    return;
  }
  const extension = path.extname(file);
  const headers = {
    'Content-Type': CONTENT_TYPES[extension],
    'Access-Control-Allow-Origin': request.headers.origin ?? `http://${request.headers.host}`,
    'Cache-Control': 'no-store',
  };
  if (extension === '.html') headers['Content-Security-Policy'] = CONTENT_SECURITY_POLICY;
  response.writeHead(200, headers);
  response.end(body);
}

async function startStaticServer() {
  const server = http.createServer((request, response) => {
    answer(request, response).catch(() => {
      response.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' });
      response.end('server error');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    baseUrl: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Starts the program's asset server (QUARN_ASSET_SERVER names its binary) on a
// free port and reads the address it prints.
function startAssetServer(binary) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    let printed = '';
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`asset server ended early (${code})`)));
    child.stdout.on('data', (chunk) => {
      printed += chunk;
      const match = /^(http:\/\/127\.0\.0\.1:\d+)\/?\s*$/m.exec(printed);
      if (!match) return;
      child.removeAllListeners('exit');
      resolve({
        baseUrl: match[1],
        close: () =>
          new Promise((done) => {
            child.once('exit', () => done());
            child.kill('SIGTERM');
          }),
      });
    });
  });
}

export async function startPageServer() {
  const external = process.env.QUARN_PAGE_BASE_URL;
  if (external) return { baseUrl: external.replace(/\/$/, ''), close: async () => {} };
  const assetServer = process.env.QUARN_ASSET_SERVER;
  if (assetServer) return startAssetServer(assetServer);
  return startStaticServer();
}
