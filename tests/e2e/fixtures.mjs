// Trees and scratch folders the browser suite scans, the program serving its page, and a proxy
// that cuts the page's event stream.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'

// A tree whose scan lasts seconds (folders cost the walk far more than files), built once
// outside the repository: 200,000 folders holding 400,000 empty files.
export function bigTree() {
  const cache = process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache')
  const root = path.join(cache, 'tallowmere-e2e', 'folders-200k')
  const done = `${root}.complete`
  if (fs.existsSync(done)) return root
  fs.rmSync(root, { recursive: true, force: true })
  for (let a = 0; a < 200; a++) {
    for (let b = 0; b < 1000; b++) {
      const dir = path.join(root, `a${a}`, `b${b}`)
      fs.mkdirSync(dir, { recursive: true })
      fs.writeFileSync(path.join(dir, 'f0'), '')
      fs.writeFileSync(path.join(dir, 'f1'), '')
    }
  }
  fs.writeFileSync(done, '')
  return root
}

// `tallowmere serve` on a free port with the given extra drives; resolves with the child and the
// address it prints (holding the token).
export function startServer(binary, dirs, env) {
  const args = ['serve', '--port', '0', '--no-open', ...dirs.flatMap((d) => ['--drive', d])]
  const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'inherit'] })
  return new Promise((resolve, reject) => {
    let out = ''
    child.on('exit', (code) => reject(new Error(`serve exited with ${code}: ${out}`)))
    child.stdout.on('data', (chunk) => {
      out += chunk
      const m = out.match(/Tallowmere UI: (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)/)
      if (m) resolve({ child, url: m[1] })
    })
  })
}

// A command sent from outside the page, with the token as a header; resolves with the status,
// the reply's text and its parsed value.
export async function invokeFromOutside(url, name, args = {}) {
  const { origin, searchParams } = new URL(url)
  const res = await fetch(`${origin}/ipc/invoke/${encodeURIComponent(name)}`, {
    method: 'POST',
    headers: { 'X-Tallowmere-Token': searchParams.get('token') },
    body: JSON.stringify(args),
  })
  const text = await res.text()
  return { status: res.status, text, value: text ? JSON.parse(text) : null }
}

export function scratch() {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'tm-e2e-'))
  const tree = path.join(base, 'fixture')
  const files = {
    'big/movie.mkv': 3 << 20,
    'big/clip.txt': 40 << 10,
    'docs/report.pdf': 600 << 10,
    'docs/深层/笔记.txt': 20 << 10,
    'setup.exe': 1 << 20,
    // Every file is filled with the same byte, so equal sizes are equal contents: a copy.
    'docs/installer.bin': 1 << 20,
    'readme.md': 2 << 10,
  }
  for (const [rel, size] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(tree, rel)), { recursive: true })
    fs.writeFileSync(path.join(tree, rel), Buffer.alloc(size, 1))
  }
  const home = path.join(base, 'home')
  const temp = path.join(base, 'temp')
  const cache = path.join(home, '.cache')
  fs.mkdirSync(temp)
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    TEMP: temp,
    // The temporary-files rule may read either; set, it keeps the rule in the scratch folder.
    TMPDIR: temp,
    XDG_CACHE_HOME: cache,
  }
  // Yesterday's usage, so today's scan adds a second point and the trend shows a line.
  const configDir = path.join(env.XDG_CONFIG_HOME, 'com.temk.tallowmere')
  fs.mkdirSync(configDir, { recursive: true })
  const y = new Date(Date.now() - 86400000)
  const date = `${y.getFullYear()}-${String(y.getMonth() + 1).padStart(2, '0')}-${String(y.getDate()).padStart(2, '0')}`
  fs.writeFileSync(
    path.join(configDir, 'history.json'),
    JSON.stringify({ records: [{ date, drives: [{ letter: tree, usedBytes: 1 << 30, totalBytes: 4 << 30 }] }] }),
  )
  // A recording opener first on PATH stands in for the desktop's file manager.
  const bin = path.join(base, 'bin')
  const openLog = path.join(base, 'xdg-open.log')
  fs.mkdirSync(bin)
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${openLog}'\n`, { mode: 0o755 })
  const fx = { base, tree, home, temp, cache, env, bin, openLog }
  cleanableFile(fx, 'cache.bin', 4096)
  return fx
}

// A file the cleaning rules offer, whichever table the program has: a fresh file in %TEMP%
// (offered by a rule that takes any entry there) and the same in the package-download cache
// under %XDG_CACHE_HOME%/pip (for a table whose temporary-files rule wants a day's age, which a
// test cannot give a file: the change time cannot be set back). Sizes above 64 KiB are sparse.
// Returns both paths; the clean list shows the one its rules offer.
export function cleanableFile(fx, name, size) {
  const paths = [path.join(fx.temp, name), path.join(fx.cache, 'pip', name)]
  for (const file of paths) {
    fs.mkdirSync(path.dirname(file), { recursive: true })
    const fd = fs.openSync(file, 'w')
    if (size <= 65536) fs.writeSync(fd, Buffer.alloc(size, 2))
    else fs.ftruncateSync(fd, size)
    fs.closeSync(fd)
  }
  return paths
}

// Debian's chromium as this machine can run it: headless, as root, with no background traffic.
export const chromiumLaunch = {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
  ],
}

// An HTTP proxy between the browser and the program that can cut the page's event stream:
// `cut` drops the open streams and refuses new ones (the browser sees a network failure and
// keeps retrying on its own), `restore` lets the next attempt through. Commands pass meanwhile,
// as when the server drops a stream that fell behind.
export async function streamCuttingProxy() {
  const streams = new Set()
  let refusing = false
  const server = http.createServer((req, res) => {
    const isStream = new URL(req.url).pathname === '/ipc/events'
    if (isStream && refusing) return req.socket.destroy()
    const headers = { ...req.headers }
    delete headers['proxy-connection']
    const upstream = http.request(req.url, { method: req.method, headers }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers)
      answer.pipe(res)
    })
    upstream.on('error', () => res.destroy())
    req.pipe(upstream)
    if (!isStream) return
    const stream = { req, upstream }
    streams.add(stream)
    res.on('close', () => streams.delete(stream))
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return {
    server: `http://127.0.0.1:${server.address().port}`,
    cut() {
      refusing = true
      for (const { req, upstream } of streams) {
        upstream.destroy()
        req.socket.destroy()
      }
    },
    restore() {
      refusing = false
    },
    close() {
      server.closeAllConnections()
      return new Promise((resolve) => server.close(resolve))
    },
  }
}
