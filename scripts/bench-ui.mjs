#!/usr/bin/env node
// Times the space map's layout and drawing in Debian's headless Chromium, weighs the built
// page, and times visits to the map of the real program after a 200,000-folder scan. Targets
// are reported PASS or MISS; a miss does not fail the script, a page that does not run does.
//
//   BENCH_BUILD=DIR  the bench build folder; the bench page goes to DIR/ui-bench, the program
//                    is DIR/tallowmere (default build-bench)
//   UI_DIST=DIR      weigh this built page instead of build/ui-dist
//   BENCH_REPS=N     timed repetitions per folder size (default 15)
//   BENCH_VISITS=N   pages opened for the map visits (default 7)
import { spawnSync } from 'node:child_process'
import { createRequire } from 'node:module'
import fs from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromiumLaunch, invokeFromOutside, startServer } from '../tests/e2e/fixtures.mjs'

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const ui = path.join(repo, 'ui')
const { chromium } = createRequire(path.join(ui, 'package.json'))('playwright-core')
const vite = path.join(ui, 'node_modules/.bin/vite')
const buildDir = path.resolve(repo, process.env.BENCH_BUILD || 'build-bench')
const benchOut = path.join(buildDir, 'ui-bench')
const reps = Number(process.env.BENCH_REPS || 15)
const visits = Number(process.env.BENCH_VISITS || 7)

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

const visitTargets = await benchMapVisits()
met += visitTargets.met
console.log(`${met} of ${CASES.length + 1 + visitTargets.of} targets met`)

// 200,000 folders (200 at the top, 1,000 below each), each holding one file of a seeded,
// heavy-tailed size set with ftruncate (sparse: inodes, not disk), so the map has something
// to draw at every level. Built once under ~/.cache; an interrupted build never looks complete.
function mapBenchTree() {
  const cache = process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache')
  const root = path.join(cache, 'tallowmere-bench', 'folders-200k')
  const done = path.join(root, '.complete')
  if (fs.existsSync(done)) return root
  console.log(`building ${root} once (200,000 folders)…`)
  fs.rmSync(root, { recursive: true, force: true })
  let seed = 12345
  const next = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0
    return seed / 4294967296
  }
  for (let a = 0; a < 200; a++) {
    for (let b = 0; b < 1000; b++) {
      const dir = path.join(root, `top${a}`, `sub${b}`)
      fs.mkdirSync(dir, { recursive: true })
      const fd = fs.openSync(path.join(dir, 'data.bin'), 'w')
      fs.ftruncateSync(fd, Math.min(Math.round(4096 / Math.pow(1 - next(), 1 / 1.1)), 2 ** 30))
      fs.closeSync(fd)
    }
  }
  fs.writeFileSync(done, '')
  return root
}

// The program serves its page with a 200,000-folder scan done; each of `visits` fresh pages
// opens on the map (shown: from navigation start, so the token redirect, page load, start-up
// queries, the root's children and the drawing), then a new scan runs and the first visit of its
// map is timed from the page hearing "scan:done" to the new map drawn (the summary, the root's
// children fetched since, the drawing); then the page shows the top files and comes back to the
// map (return visit: from the click to the drawn map).
async function benchMapVisits() {
  const FIRST_TARGET = 300
  const RETURN_TARGET = 50
  console.log('\n== space map visits after a 200,000-folder scan ==')
  const binary = path.join(buildDir, 'tallowmere')
  if (!fs.existsSync(binary)) {
    console.error(`bench-ui: ${binary} is missing (make bench builds it)`)
    process.exit(1)
  }
  const tree = mapBenchTree()
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tallowmere-bench-home-'))
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent',
  }
  const server = await startServer(binary, [tree], env)
  const browserProfile = fs.mkdtempSync(path.join(os.tmpdir(), 'tallowmere-bench-ui-'))
  try {
    const started = await invokeFromOutside(server.url, 'scan_start', { drive: tree, useMft: true })
    if (started.status !== 200) throw new Error(`scan_start: ${started.text}`)
    while ((await invokeFromOutside(server.url, 'scan_is_running')).value) await new Promise((r) => setTimeout(r, 100))
    const summary = (await invokeFromOutside(server.url, 'scan_get_summary')).value
    const t0 = performance.now()
    const whole = await invokeFromOutside(server.url, 'scan_get_tree')
    const treeMs = performance.now() - t0
    console.log(`scan of ${tree}: ${summary.dirCount} folders, ${summary.fileCount} files`)
    console.log(
      `for comparison, the whole folder tree (scan_get_tree, no longer fetched by the map): ` +
        `${(whole.text.length / 1048576).toFixed(1)} MiB in ${ms(treeMs)} ms`,
    )

    const context = await chromium.launchPersistentContext(browserProfile, { ...chromiumLaunch, viewport: { width: 1400, height: 900 } })
    const opens = []
    const firsts = []
    const returns = []
    const returnFetches = []
    try {
      for (let i = 0; i < visits; i++) {
        const page = await context.newPage()
        const errors = []
        page.on('pageerror', (e) => errors.push(String(e)))
        let mapFetches = 0
        page.on('request', (r) => {
          if (/\/ipc\/invoke\/scan_get_(children|tree)/.test(r.url())) mapFetches++
        })
        // The token address (it sets the cookie and redirects to the page) counts in the time.
        await page.goto(server.url)
        await page.waitForFunction(() => performance.getEntriesByName('map:drawn').some((m) => m.detail > 0), null, { timeout: 30000 })
        opens.push(await page.evaluate(() => performance.getEntriesByName('map:drawn').find((m) => m.detail > 0).startTime))
        // A new scan of the same tree; a redraw of the old map does not count: the drawn map must
        // follow the root's children fetched since "scan:done".
        await page.evaluate(() => {
          performance.clearMarks('scan:done')
          performance.clearResourceTimings()
        })
        const rescan = await invokeFromOutside(server.url, 'scan_start', { drive: tree, useMft: true })
        if (rescan.status !== 200) throw new Error(`scan_start: ${rescan.text}`)
        const afterScan = () => {
          const done = performance.getEntriesByName('scan:done')[0]
          if (!done) return null
          const children = performance
            .getEntriesByType('resource')
            .filter((r) => r.name.includes('/ipc/invoke/scan_get_children') && r.startTime >= done.startTime)
          if (!children.length) return null
          const fetched = Math.min(...children.map((r) => r.responseEnd))
          const drawn = performance.getEntriesByName('map:drawn').find((m) => m.detail > 0 && m.startTime >= fetched)
          return drawn ? drawn.startTime - done.startTime : null
        }
        await page.waitForFunction(afterScan, null, { timeout: 60000 })
        firsts.push(await page.evaluate(afterScan))
        await page.locator('[data-nav=top]').click()
        await page.locator('[data-test=top-row]').first().waitFor()
        mapFetches = 0
        const start = await page.evaluate(() => {
          performance.clearMarks('map:drawn')
          const t = performance.now()
          document.querySelector('[data-nav=map]').click()
          return t
        })
        await page.waitForFunction(() => performance.getEntriesByName('map:drawn').some((m) => m.detail > 0), null, { timeout: 30000 })
        returns.push((await page.evaluate(() => performance.getEntriesByName('map:drawn').find((m) => m.detail > 0).startTime)) - start)
        returnFetches.push(mapFetches)
        if (errors.length) throw new Error(errors.join('; '))
        await page.close()
      }
    } finally {
      await context.close()
    }
    const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1]
    const first = median(firsts)
    const back = median(returns)
    console.log(
      `viewport 1400×900, median of ${visits} pages; every visit's times: page opened → map drawn ${opens.map(ms).join(', ')}; ` +
        `first after a scan ${firsts.map(ms).join(', ')}; return ${returns.map(ms).join(', ')}`,
    )
    console.log(`page opened → map drawn (shown, not a target): ${ms(median(opens))} ms`)
    console.log(`map fetches on a return visit: ${returnFetches.join(', ')}`)
    console.log(`${'visit'.padEnd(34)}${'ms'.padStart(9)}  ${'target'.padEnd(10)}result`)
    const rows = [
      ['first (scan:done → map drawn)', first, FIRST_TARGET],
      ['return (click → map drawn)', back, RETURN_TARGET],
    ]
    let passed = 0
    for (const [label, value, target] of rows) {
      const ok = value <= target
      passed += ok
      console.log(`${label.padEnd(34)}${ms(value).padStart(9)}  ${`<= ${target}`.padEnd(10)}${ok ? 'PASS' : 'MISS'}`)
    }
    return { met: passed, of: rows.length }
  } finally {
    server.child.kill('SIGTERM')
    fs.rmSync(browserProfile, { recursive: true, force: true })
    fs.rmSync(home, { recursive: true, force: true })
  }
}
