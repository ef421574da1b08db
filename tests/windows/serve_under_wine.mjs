// The Windows program under Wine, driven from Linux: names beyond ASCII in a scan, a clean scan of a
// Chinese %TEMP% that moves an item to the recycle bin, and a report saved as 报告.json.
//   node serve_under_wine.mjs WINDOWS_EXE LINUX_BINARY PREFIX_FOLDER
// The prefix is this test's own: its %TEMP% is changed in the registry.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, existsSync, rmSync, readFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

const [exe, linuxBinary, prefix] = process.argv.slice(2).map((p) => resolve(p));
const wineRun = join(dirname(fileURLToPath(import.meta.url)), '../../scripts/wine-run');
const windowsPath = (linux) => 'Z:' + linux.replaceAll('/', '\\');
const wine = (args, options = {}) => spawnSync(wineRun, ['--prefix', prefix, ...args], { encoding: 'utf8', ...options });

const root = mkdtempSync('/tmp/tallowmere-wine-');
const tree = join(root, 'tree');
const temp = join(root, '临时 目录');
const reports = join(root, '报告');
for (const folder of [join(tree, '中文目录'), join(tree, '🎉 emoji'), temp, reports]) mkdirSync(folder, { recursive: true });
writeFileSync(join(tree, '中文目录', '文件😀.txt'), '12345');
writeFileSync(join(tree, '🎉 emoji', 'a.bin'), '1234567');
writeFileSync(join(tree, 'plain.txt'), 'abc');
writeFileSync(join(temp, '旧文件.tmp'), 'old');

let server;
try {
  // 1. The same lengths and names as the Linux scan of the same folder. A folder's own size is the
  // system's (a Linux folder takes blocks of its own, as du counts them; a Windows listing gives a
  // folder none), so folders are compared by name only.
  const relative = (text, base, separator) =>
    text.replaceAll('\r', '').split('\n').filter(Boolean).map((line) => {
      const [size, kind, path] = line.split('\t');
      const name = path.slice(base.length).split(separator).join('/');
      return kind === 'd' ? `d\t${name}` : `${size}\t${kind}\t${name}`;
    }).sort();
  const linux = spawnSync(linuxBinary, ['scan', tree, '--list', '--apparent'], { encoding: 'utf8' });
  const windows = wine([exe, 'scan', windowsPath(tree), '--list', '--apparent']);
  assert.equal(windows.status, 0, windows.stderr);
  assert.deepEqual(relative(windows.stdout, windowsPath(tree), '\\'), relative(linux.stdout, tree, '/'));

  // 2. serve with a Chinese %TEMP% (Wine takes it from the registry).
  for (const name of ['TEMP', 'TMP']) {
    const added = wine(['reg', 'add', 'HKCU\\Environment', '/v', name, '/d', windowsPath(temp), '/f']);
    assert.equal(added.status, 0, added.stderr);
  }
  server = spawn(wineRun, ['--prefix', prefix, exe, 'serve', '--no-open', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const firstLine = await new Promise((done, fail) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) done(text.slice(0, text.indexOf('\n')));
    });
    server.on('exit', (code) => fail(new Error(`serve ended with ${code}`)));
    setTimeout(() => fail(new Error('serve printed no address')), 60000);
  });
  assert.ok(firstLine.endsWith('\r'), 'Windows ends the line with \\r\\n');
  const [, port, token] = firstLine.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/);
  const headers = { 'X-Tallowmere-Token': token };
  const invoke = async (command, body = {}) => {
    const reply = await fetch(`http://127.0.0.1:${port}/ipc/invoke/${command}`, { method: 'POST', headers, body: JSON.stringify(body) });
    const value = await reply.json();
    assert.equal(reply.status, 200, `${command}: ${JSON.stringify(value)}`);
    return value;
  };
  // Events arrive on one stream; each wait takes the next event of its name.
  const events = [];
  const stream = await fetch(`http://127.0.0.1:${port}/ipc/events`, { headers });
  (async () => {
    let text = '';
    for await (const chunk of stream.body) {
      text += Buffer.from(chunk).toString('utf8');
      let end;
      while ((end = text.indexOf('\n\n')) >= 0) {
        const block = text.slice(0, end);
        text = text.slice(end + 2);
        const name = block.match(/^event: (.*)$/m)?.[1];
        const data = block.match(/^data: (.*)$/m)?.[1];
        if (name) events.push({ name, data: data ? JSON.parse(data) : null });
      }
    }
  })().catch(() => {});
  const nextEvent = async (name) => {
    for (let waited = 0; waited < 60000; waited += 100) {
      const index = events.findIndex((e) => e.name === name);
      if (index >= 0) return events.splice(index, 1)[0].data;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`no ${name} event`);
  };

  await invoke('clean_scan_items');
  const found = await nextEvent('clean:scan-done');
  const item = found.items.find((i) => i.path === windowsPath(join(temp, '旧文件.tmp')));
  assert.ok(item, `the clean scan lists the temp file: ${JSON.stringify(found.items.map((i) => i.path))}`);
  await invoke('clean_execute', { items: [item] });
  const done = await nextEvent('clean:done');
  assert.deepEqual(done.errors, []);
  assert.equal(existsSync(join(temp, '旧文件.tmp')), false, 'moved to the recycle bin');

  // 3. A report saved under a Chinese name is that file.
  await invoke('scan_start', { drive: windowsPath(tree), useMft: false });
  await nextEvent('scan:done');
  const saved = await invoke('report_save', { path: windowsPath(join(reports, '报告.json')) });
  assert.equal(saved, windowsPath(join(reports, '报告.json')));
  assert.ok(JSON.parse(readFileSync(join(reports, '报告.json'), 'utf8')));
  console.log('serve under Wine: scan, clean and report with Chinese names passed');
} finally {
  server?.kill();
  spawnSync('wineserver', ['-k'], { env: { ...process.env, WINEPREFIX: join(prefix, 'prefix') } });
  rmSync(root, { recursive: true, force: true });
}
