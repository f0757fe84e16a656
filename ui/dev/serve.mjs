// Development only: serves the pages with the simulated bridge, so they can be
// looked at in an ordinary browser: node dev/serve.mjs, then open
// http://127.0.0.1:5178/panel.html?scene=sentence&theme=dark
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fileForPath, CONTENT_SECURITY_POLICY } from '../tests/support/page-server.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const FIXTURES = path.resolve(HERE, '../../testdata/ipc');
const PORT = Number(process.env.PORT ?? 5178);
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };

async function resolve(pathname) {
  if (pathname === '/dev/mock-bridge.js') return path.join(HERE, 'mock-bridge.js');
  const fixture = /^\/dev\/fixtures\/([a-z-]+\.json)$/.exec(pathname);
  if (fixture) return path.join(FIXTURES, fixture[1]);
  return fileForPath(pathname);
}

http
  .createServer(async (request, response) => {
    const { pathname } = new URL(request.url, 'http://loopback');
    const file = await resolve(pathname);
    let body = file ? await fs.readFile(file).catch(() => null) : null;
    if (!body) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end(`not found: ${pathname}`);
      return;
    }
    const type = TYPES[path.extname(file)];
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    if (type === 'text/html') {
      body = String(body).replace('<head>', '<head>\n<script src="/dev/mock-bridge.js"></script>');
      headers['Content-Security-Policy'] = CONTENT_SECURITY_POLICY;
    }
    response.writeHead(200, headers);
    response.end(body);
  })
  .listen(PORT, '127.0.0.1', () => console.log(`pages with the simulated bridge: http://127.0.0.1:${PORT}/panel.html`));
