// Trees and scratch folders the browser suite scans, and a proxy that cuts the page's event stream.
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
  // The cleaner's temporary-files rule looks in %TEMP%.
  const temp = path.join(base, 'temp')
  fs.mkdirSync(temp)
  fs.writeFileSync(path.join(temp, 'cache.bin'), Buffer.alloc(4096, 2))
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    TEMP: temp,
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
  return { base, tree, home, temp, env, bin, openLog }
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
