#!/usr/bin/env node
// Times the space map's layout and drawing in Debian's headless Chromium and weighs the built
// page. Targets are reported PASS or MISS; a miss does not fail the script, a page that does
// not run does.
//
//   BENCH_BUILD=DIR  the bench build folder; the bench page goes to DIR/ui-bench (default build-bench)
//   UI_DIST=DIR      weigh this built page instead of build/ui-dist
//   BENCH_REPS=N     timed repetitions per folder size (default 15)
import { spawnSync } from 'node:child_process'
import { createRequire } from 'node:module'
import fs from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromiumLaunch } from '../tests/e2e/fixtures.mjs'

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const ui = path.join(repo, 'ui')
const { chromium } = createRequire(path.join(ui, 'package.json'))('playwright-core')
const vite = path.join(ui, 'node_modules/.bin/vite')
const benchOut = path.resolve(repo, process.env.BENCH_BUILD || 'build-bench', 'ui-bench')
const reps = Number(process.env.BENCH_REPS || 15)

const CASES = [
  { children: 10000, targetMs: 16 },
  { children: 100000, targetMs: 100 },
]
const PAGE_TARGET = 300 * 1024

function runOrDie(cmd, args, opts) {
  const r = spawnSync(cmd, args, { stdio: 'inherit', ...opts })
  if (r.status !== 0) {
    console.error(`bench-ui: ${path.basename(cmd)} ${args.join(' ')} failed`)
    process.exit(1)
  }
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' }

// Module scripts do not load from file://, so the page is served locally.
function serve(dir) {
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname)
    const file = path.join(dir, path.normalize(rel))
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end()
      return
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream' })
    fs.createReadStream(file).pipe(res)
  })
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)))
}

function dirBytes(dir) {
  let sum = 0
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name)
    if (entry.isDirectory()) sum += dirBytes(p)
    else if (entry.isFile()) sum += fs.statSync(p).size
  }
  return sum
}

const ms = (v) => v.toFixed(2)

console.log('\n== space map in headless Chromium ==')
runOrDie(vite, ['build', '--config', path.join(ui, 'bench/vite.config.ts'), '--outDir', benchOut, '--emptyOutDir'], { cwd: ui })

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tallowmere-bench-ui-'))
const server = await serve(benchOut)
let result
try {
  const context = await chromium.launchPersistentContext(profile, {
    ...chromiumLaunch,
    viewport: { width: 1200, height: 700 },
    deviceScaleFactor: 2,
  })
  try {
    const page = context.pages()[0] ?? (await context.newPage())
    const errors = []
    page.on('pageerror', (e) => errors.push(String(e)))
    const n = CASES.map((c) => c.children).join(',')
    await page.goto(`http://127.0.0.1:${server.address().port}/map-bench.html?n=${n}&reps=${reps}`)
    await page.waitForFunction(() => window.__benchResult?.done, null, { timeout: 600000, polling: 200 })
    result = await page.evaluate(() => window.__benchResult)
    if (errors.length) result.error = [result.error, ...errors].filter(Boolean).join('; ')
  } finally {
    await context.close()
  }
} finally {
  server.close()
  fs.rmSync(profile, { recursive: true, force: true })
}
if (result.error) {
  console.error(`bench-ui: the bench page failed: ${result.error}`)
  process.exit(1)
}

console.log(`canvas ${result.width}×${result.height} CSS px at devicePixelRatio ${result.devicePixelRatio}, median of ${reps} runs`)
console.log('total = take in the children + size the canvas + lay out + paint + read one pixel back so Chromium rasterises now')
console.log(`${'children'.padStart(9)}${'rects'.padStart(9)}${'total ms'.padStart(10)}  ${'target'.padEnd(10)}result`)
let met = 0
for (const c of CASES) {
  const r = result.cases.find((x) => x.children === c.children)
  const ok = r.medianDrawMs <= c.targetMs
  met += ok
  console.log(`${String(r.children).padStart(9)}${String(r.rects).padStart(9)}${ms(r.medianDrawMs).padStart(10)}  ${`<= ${c.targetMs}`.padEnd(10)}${ok ? 'PASS' : 'MISS'}`)
}
for (const r of result.cases) {
  console.log(
    `  ${r.children} children: take in + size canvas ${ms(r.medianPrepareMs)}, lay out + paint ${ms(r.medianPaintMs)}, ` +
      `rasterise ${ms(r.medianRasterMs)} ms (the layout alone: ${ms(r.medianLayoutMs)} ms)`,
  )
}

console.log('\n== page first-load size ==')
let dist = process.env.UI_DIST ? path.resolve(process.env.UI_DIST) : path.join(repo, 'build/ui-dist')
let tmpDist = null
if (!fs.existsSync(path.join(dist, 'index.html'))) {
  tmpDist = fs.mkdtempSync(path.join(os.tmpdir(), 'tallowmere-ui-dist-'))
  runOrDie('npm', ['run', 'build', '--silent', '--', '--outDir', tmpDist, '--emptyOutDir', '--logLevel', 'warn'], { cwd: ui })
  dist = tmpDist
}
const bytes = dirBytes(dist)
const pageOk = bytes < PAGE_TARGET
met += pageOk
console.log(`built page: ${tmpDist ? 'fresh build' : dist}, all files, uncompressed`)
console.log(`${'bytes'.padStart(9)}${'KiB'.padStart(9)}  ${'target'.padEnd(10)}result`)
console.log(`${String(bytes).padStart(9)}${(bytes / 1024).toFixed(1).padStart(9)}  ${'< 300 KiB'.padEnd(10)}${pageOk ? 'PASS' : 'MISS'}`)
if (tmpDist) fs.rmSync(tmpDist, { recursive: true, force: true })
console.log(`${met} of ${CASES.length + 1} targets met`)
