// Drives the real page in Debian's Chromium against `tallowmere serve`.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { createRequire } from 'node:module'
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { bigTree, chromiumLaunch, cleanableFile, invokeFromOutside, scratch, startServer, streamCuttingProxy } from './fixtures.mjs'

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const { chromium, selectors } = createRequire(path.join(repo, 'ui/package.json'))('playwright-core')
selectors.setTestIdAttribute('data-test')
const binary = process.env.TALLOWMERE_BINARY || path.join(repo, 'build/tallowmere')
// Beside the binary, so each build folder keeps its own.
const shots = path.join(path.dirname(binary), 'screenshots')

const NAV = ['空间地图', '大文件 Top100', '白名单清理', '重复文件', '报表回传', '占用趋势', '空间告警', '设置']
const VIEWS = ['map', 'top', 'clean', 'dedupe', 'report', 'stats', 'alert', 'settings']

// Pairs of elements whose boxes intersect (each element given by selector, only visible ones).
async function overlaps(page, selector) {
  return page.$$eval(selector, (els) => {
    const boxes = els
      .map((e) => ({ e, r: e.getBoundingClientRect() }))
      .filter(({ r }) => r.width > 0 && r.height > 0)
    const out = []
    for (let i = 0; i < boxes.length; i++) {
      const a = boxes[i].r
      if (a.right > window.innerWidth + 0.5) out.push(`${boxes[i].e.className} leaves the window`)
      for (let j = i + 1; j < boxes.length; j++) {
        const b = boxes[j].r
        if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5)
          out.push(`${boxes[i].e.className} × ${boxes[j].e.className}`)
      }
    }
    return out
  })
}

// Pixels of the first drive's colour (#0a84ff) below the legend of the trend canvas.
// Runs in the page: whether the trend canvas shows more than min pixels of the first line
// colour below the legend. The line appears once the history arrives, which may be a frame or
// two after the canvas first gets its size, so the test polls this.
function trendLineDrawn(min) {
  const canvas = document.querySelector('[data-test=stats-canvas] canvas')
  if (!canvas?.width) return false
  const top = Math.ceil(20 * (window.devicePixelRatio || 1))
  const data = canvas.getContext('2d').getImageData(0, top, canvas.width, canvas.height - top).data
  let n = 0
  for (let i = 0; i < data.length; i += 4)
    if (Math.abs(data[i] - 10) < 40 && Math.abs(data[i + 1] - 132) < 40 && Math.abs(data[i + 2] - 255) < 40 && data[i + 3] > 128) n++
  return n > min
}

describe('page against the server host', () => {
  let fx, big, server, context, page
  const errors = []
  // Console errors the tests cause on purpose (a save made to fail), logged like any other.
  const provoked = []

  before(async () => {
    big = bigTree()
    fx = scratch()
    const env = {
      ...process.env,
      ...fx.env,
      PATH: `${fx.bin}:${process.env.PATH}`,
      // No session bus: the opener falls back to xdg-open, which the fake records.
      DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent',
    }
    server = await startServer(binary, [fx.tree, big], env)
    fs.mkdirSync(shots, { recursive: true })
    context = await chromium.launchPersistentContext(path.join(fx.base, 'chromium'), {
      ...chromiumLaunch,
      viewport: { width: 860, height: 560 },
    })
    page = context.pages()[0] ?? (await context.newPage())
    page.on('pageerror', (e) => errors.push(String(e)))
    page.on('console', (m) => {
      // Commands that fail (no scan yet) answer 400; Chromium logs those requests as errors.
      if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text())
    })
    await page.goto(server.url)
  })

  after(async () => {
    await context?.close()
    server?.child.kill('SIGTERM')
    if (fx) fs.rmSync(fx.base, { recursive: true, force: true })
  })

  it('shows the shell texts', async () => {
    assert.equal(await page.title(), '塔洛米尔 Tallowmere')
    assert.equal(await page.locator('.brand').textContent(), '塔洛米尔')
    assert.equal(await page.locator('.brand-badge').textContent(), 'Tallowmere')
    assert.equal((await page.getByTestId('scan-button').textContent()).trim(), '开始扫描')
    assert.deepEqual((await page.locator('.nav-label').allTextContents()), NAV)
    await page.getByText('选择盘符并点击「开始扫描」').waitFor()
  })

  it('promises the table reader only for NTFS drives', async () => {
    const admin = await invokeFromTest(server.url, 'is_admin')
    const drives = await invokeFromTest(server.url, 'list_drives')
    const chosen = drives.find((d) => d.letter === fx.tree)
    assert.equal(chosen.is_ntfs, false)
    await page.getByTestId('drive-select').selectOption(fx.tree)
    assert.equal(await page.getByTestId('mode-badge').textContent(), `${admin ? '管理员' : '未提权'}·遍历模式（非 NTFS 卷）`)
    assert.equal(await page.getByTestId('empty-hint').textContent(), '所选盘不是 NTFS 卷：逐个目录遍历扫描，MFT 直读不适用')
  })

  it('scans the fixture drive and shows its summary', async () => {
    await page.getByTestId('drive-select').selectOption(fx.tree)
    assert.equal(await page.getByTestId('drive-select').getAttribute('title'), `${fx.tree} fixture`)
    await page.getByTestId('scan-button').click()
    await page.getByTestId('summary').filter({ hasText: '7 个文件' }).waitFor()
    const summary = await page.getByTestId('summary').textContent()
    // The folder's own total first, then the volume it lies on.
    assert.match(summary, /：.+ 7 个文件 · \d+ 个目录 卷已用 .+ \/ .+/)
    assert.equal(await page.getByTestId('empty-state').count(), 0)
    assert.deepEqual(await overlaps(page, '.app-header > *'), [])
  })

  it('shows the same header and map after a reload', async () => {
    const summary = (await page.getByTestId('summary').textContent()).trim()
    await page.reload()
    await page.getByTestId('summary').filter({ hasText: '7 个文件' }).waitFor()
    assert.equal((await page.getByTestId('summary').textContent()).trim(), summary)
    // The drive list is its own query and may answer after the summary: give it ten seconds.
    const driveSelect = page.getByTestId('drive-select')
    for (let i = 0; i < 100 && (await driveSelect.inputValue()) !== fx.tree; i++) await page.waitForTimeout(100)
    assert.equal(await driveSelect.inputValue(), fx.tree)
    await page.waitForFunction(() => performance.getEntriesByName('map:drawn').some((m) => m.detail > 0))
    assert.equal((await page.getByTestId('map-crumbs').textContent()).trim(), fx.tree)
    assert.equal(await page.getByTestId('empty-state').count(), 0)
    assert.ok(await mapHasColour(page), 'the map is drawn')
  })

  it('switches between disk usage and file lengths without a rescan', async () => {
    const titled = (text) =>
      page.waitForFunction((t) => document.querySelector('[data-test=summary]')?.title.includes(t), text)
    await titled('：占用空间 ')
    const scans = await page.evaluate(() => performance.getEntriesByName('scan:done').length)
    await page.waitForFunction(() => performance.getEntriesByName('map:drawn').some((m) => m.detail > 0))
    await page.screenshot({ path: path.join(shots, 'dark-map-disk-usage.png') })
    await page.evaluate(() => performance.clearMarks('map:drawn'))
    await page.locator('[data-measure=apparent]').click()
    // The map is drawn again from what the page has, and the totals say which size they are.
    await page.waitForFunction(() => performance.getEntriesByName('map:drawn').some((m) => m.detail > 0))
    await titled('：文件大小 ')
    assert.equal(await page.locator('[data-measure=apparent]').getAttribute('aria-pressed'), 'true')
    await page.screenshot({ path: path.join(shots, 'dark-map-file-lengths.png') })
    await page.locator('[data-measure=disk]').click()
    await titled('：占用空间 ')
    assert.equal(await page.evaluate(() => performance.getEntriesByName('scan:done').length), scans)
  })

  it('drills into the largest folder, opens a file and comes back', async () => {
    const crumbs = page.getByTestId('map-crumbs')
    await page.waitForFunction(() => document.querySelector('[data-test=map-canvas] canvas')?.width > 0)
    assert.equal((await crumbs.textContent()).trim(), fx.tree)
    assert.equal(await page.getByTestId('map-up').isDisabled(), true)
    const canvas = page.getByTestId('map-canvas')
    // The largest item is laid out at the top left.
    await canvas.hover({ position: { x: 12, y: 12 } })
    await page.locator('.map-tooltip-title').filter({ hasText: /^big$/ }).waitFor()
    await canvas.click({ position: { x: 12, y: 12 } })
    await crumbs.filter({ hasText: `${fx.tree} › big` }).waitFor()
    assert.equal(await page.getByTestId('map-root').isDisabled(), false)
    await canvas.hover({ position: { x: 12, y: 12 } })
    await page.locator('.map-tooltip-title').filter({ hasText: 'movie.mkv' }).waitFor()
    await canvas.click({ position: { x: 12, y: 12 } })
    await waitForFile(fx.openLog)
    assert.match(fs.readFileSync(fx.openLog, 'utf8'), new RegExp(escape(path.join(fx.tree, 'big'))))
    assert.deepEqual(await overlaps(page, '.map-bar > *'), [])
    await page.screenshot({ path: path.join(shots, 'dark-map-drilled.png') })
    // Another view and back: the same folder, drawn again without asking the back end.
    await page.locator('[data-nav=top]').click()
    await page.getByTestId('top-row').first().waitFor()
    await page.evaluate(() => performance.clearMarks('map:drawn'))
    await page.locator('[data-nav=map]').click()
    await page.waitForFunction(() => performance.getEntriesByName('map:drawn').some((m) => m.detail > 0))
    assert.equal((await crumbs.textContent()).trim(), `${fx.tree} › big`)
    assert.equal(await page.getByTestId('map-up').isDisabled(), false)
    await page.getByTestId('map-up').click()
    await crumbs.filter({ hasText: new RegExp(`^\\s*${escape(fx.tree)}\\s*$`) }).waitFor()
    assert.equal(await page.getByTestId('map-up').isDisabled(), true)
  })

  it('redraws the map at the new size when the window changes', async () => {
    const size = () =>
      page.$eval('[data-test=map-canvas]', (box) => {
        const c = box.querySelector('canvas')
        return [c.width === Math.round(box.clientWidth * devicePixelRatio), c.width]
      })
    const [fits, before] = await size()
    assert.equal(fits, true)
    await page.setViewportSize({ width: 1200, height: 800 })
    await page.waitForFunction((w) => document.querySelector('[data-test=map-canvas] canvas').width > w, before)
    assert.equal((await size())[0], true)
    await page.setViewportSize({ width: 860, height: 560 })
    await page.waitForFunction((w) => document.querySelector('[data-test=map-canvas] canvas').width === w, before)
  })

  it('filters the top files and locates one', async () => {
    await page.locator('[data-nav=top]').click()
    const rows = page.getByTestId('top-row')
    await rows.first().waitFor()
    assert.equal(await rows.count(), 7)
    assert.equal(await page.getByTestId('top-count').textContent(), '7 个大文件 · 扫描后按占用降序')
    assert.equal(await rows.first().locator('.col-name').textContent(), 'movie.mkv')
    await page.getByTestId('top-filter').fill('  EXE ')
    assert.deepEqual(await rows.locator('.col-name').allTextContents(), ['setup.exe'])
    assert.equal(await page.getByTestId('top-count').textContent(), '1 个大文件 · 扫描后按占用降序')
    fs.rmSync(fx.openLog, { force: true })
    await rows.first().getByTestId('top-locate').click()
    await waitForFile(fx.openLog)
    // The button does not also trigger its row.
    await new Promise((r) => setTimeout(r, 300))
    assert.equal(fs.readFileSync(fx.openLog, 'utf8').trim().split('\n').length, 1)
    await page.getByTestId('top-filter').fill('nothing-matches')
    await page.getByText('暂无数据——请先扫描').waitFor()
    await page.getByTestId('top-filter').fill('')
  })

  it('draws one trend line for the scanned drive', async () => {
    await page.locator('[data-nav=stats]').click()
    await page.getByText('各盘占用趋势（近 30 天）').waitFor()
    await page.waitForFunction(trendLineDrawn, 150)
  })

  it('finds the copy among the scanned files and locates it', async () => {
    await page.locator('[data-nav=dedupe]').click()
    await page.getByTestId('dedupe-empty').waitFor()
    // Started and left in one go, so the search is still on its way when the view goes.
    await page.evaluate(() => {
      document.querySelector('[data-test=dedupe-start]').click()
      document.querySelector('[data-nav=stats]').click()
    })
    await page.getByText('各盘占用趋势（近 30 天）').waitFor()
    await page.waitForTimeout(300)
    await page.locator('[data-nav=dedupe]').click()
    await page.getByTestId('dedupe-groups').filter({ hasText: /^1$/ }).waitFor()
    assert.equal(await page.getByTestId('dedupe-scanned').textContent(), '2 个文件')
    assert.match(await page.getByTestId('dedupe-group-reclaim').textContent(), /^可释放 1(\.0+)? MB$/)
    await page.locator('.dedupe-group-head').click()
    const paths = await page.locator('.dedupe-file-path').allTextContents()
    assert.deepEqual(paths.sort(), [path.join(fx.tree, 'docs', 'installer.bin'), path.join(fx.tree, 'setup.exe')])
    fs.rmSync(fx.openLog, { force: true })
    await page.getByTestId('dedupe-locate').first().click()
    await waitForFile(fx.openLog)
    assert.deepEqual(await overlaps(page, '.dedupe-group-head > *'), [])
    await page.screenshot({ path: path.join(shots, 'dark-dedupe-result.png') })
  })

  it('generates a report of the scan and saves it in the home folder', async () => {
    await page.locator('[data-nav=report]').click()
    await page.getByTestId('report-empty').waitFor()
    await page.getByTestId('report-generate').click()
    await page.getByTestId('report-card').waitFor()
    assert.equal((await page.getByTestId('report-status').textContent()).trim(), '报表已生成')
    assert.match(await page.getByTestId('report-card').textContent(), /7 文件 · \d+ 目录/)
    assert.equal(await page.getByTestId('report-file').count(), 7)
    await page.getByTestId('report-save').click()
    await page.getByTestId('report-status').filter({ hasText: '已保存：' }).waitFor()
    // No Downloads folder in the scratch home: the home folder itself, the drive's slashes made safe.
    const saved = path.join(fx.home, `Tallowmere-report-${fx.tree.replaceAll('/', '_')}.json`)
    assert.equal((await page.getByTestId('report-status').textContent()).trim(), `已保存：${saved}`)
    assert.equal(JSON.parse(fs.readFileSync(saved, 'utf8')).drive, fx.tree)
    await page.screenshot({ path: path.join(shots, 'dark-report-result.png') })
  })

  it('stores the theme and an alert rule through their views', async () => {
    await page.locator('[data-nav=settings]').click()
    await page.getByTestId('theme-select').selectOption('light')
    await page.getByTestId('general-saved').waitFor()
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light')
    await page.getByTestId('theme-select').selectOption('dark')
    await page.getByTestId('general-saved').waitFor()

    await page.locator('[data-nav=alert]').click()
    await page.getByTestId('alert-empty').waitFor()
    await page.getByTestId('alert-add').click()
    await page.getByTestId('rule-webhook').fill('http://127.0.0.1:9/hook')
    await page.getByTestId('alert-save').click()
    await page.getByTestId('alert-saved').waitFor()
    const stored = JSON.parse(fs.readFileSync(path.join(fx.env.XDG_CONFIG_HOME, 'com.temk.tallowmere', 'config.json'), 'utf8'))
    assert.equal(stored.general.theme, 'dark')
    assert.equal(stored.alertRules.length, 1)
    assert.equal(stored.alertRules[0].webhookUrl, 'http://127.0.0.1:9/hook')
    assert.equal(stored.alertRules[0].thresholdPercent, 90)
    assert.equal(stored.alert.desktopNotifications, true)
    assert.deepEqual(await overlaps(page, '.alert-rule .setting-row > *'), [])

    // Nothing listens on port 9: the test send shows the client's error beside the address.
    await page.locator('.alert-rule [data-test=webhook-test]').click()
    const answer = page.locator('.alert-rule [data-test=webhook-test-answer]')
    await answer.waitFor()
    assert.match((await answer.textContent()).trim(), /127\.0\.0\.1.*9|onnect/)
    assert.deepEqual(await answer.evaluate((e) => [...e.classList].includes('msg-bad')), true)
    await page.screenshot({ path: path.join(shots, 'dark-alert-test-send.png') })
  })

  it('refuses out-of-range alert values in the form and shows why a save failed', async () => {
    await page.getByTestId('rule-threshold').fill('150')
    await page.getByTestId('rule-threshold-range').filter({ hasText: '（1–99）' }).waitFor()
    await page.getByTestId('alert-save').click()
    assert.equal((await page.getByTestId('alert-error').textContent()).trim(), '告警阈值（%）须为 1–99 的整数')
    await page.getByTestId('rule-threshold').fill('90')
    // A settings file the program cannot replace: the save fails and says so.
    const file = path.join(fx.env.XDG_CONFIG_HOME, 'com.temk.tallowmere', 'config.json')
    const kept = fs.readFileSync(file)
    fs.rmSync(file)
    fs.mkdirSync(file)
    try {
      await page.getByTestId('alert-save').click()
      await page.getByTestId('alert-error').waitFor()
      const text = (await page.getByTestId('alert-error').textContent()).trim()
      assert.match(text, /directory|目录/i)
      provoked.push(`保存设置失败 ${text}`)
      assert.equal(await page.getByTestId('alert-saved').count(), 0)
      await page.screenshot({ path: path.join(shots, 'dark-alert-save-failed.png') })
    } finally {
      fs.rmSync(file, { recursive: true })
      fs.writeFileSync(file, kept)
    }
    await page.getByTestId('alert-save').click()
    await page.getByTestId('alert-saved').waitFor()
    assert.equal(await page.getByTestId('alert-error').count(), 0)
  })

  it('cleans a temporary file into the trash', async () => {
    await page.locator('[data-nav=clean]').click()
    await page.getByTestId('clean-empty').waitFor()
    // The empty view lists this system's rules, by their Linux names.
    await page.getByTestId('clean-rule-name').first().waitFor({ state: 'attached' })
    const ruleNames = await page.getByTestId('clean-rule-name').allTextContents()
    assert.ok(ruleNames.includes('· 字体缓存') && ruleNames.includes('· 软件包下载缓存'), ruleNames.join())
    assert.deepEqual(ruleNames.filter((n) => /Windows|Prefetch|DirectX|预读取/.test(n)), [])
    assert.equal((await page.getByTestId('clean-rules').textContent()).includes('注册表'), false)
    await page.getByTestId('clean-rules').locator('summary').click()
    await page.screenshot({ path: path.join(shots, 'dark-clean-rules.png') })
    await page.getByTestId('clean-scan').click()
    // Long paths are cut in the middle on screen; the whole path is the cell's title.
    const candidates = [path.join(fx.temp, 'cache.bin'), path.join(fx.cache, 'pip', 'cache.bin')]
    const row = page.getByTestId('clean-row').filter({ has: page.locator(candidates.map((c) => `[title="${c}"]`).join(', ')) })
    await row.waitFor()
    // The rules also find what this machine holds (downloaded packages and the like): only the
    // test's own file is ticked, the rest is left alone.
    await page.getByTestId('clean-all').filter({ hasText: '取消全选' }).click()
    assert.match((await page.getByTestId('clean-run').textContent()).trim(), /^清理所选（0 B）$/)
    await row.click()
    assert.match((await page.getByTestId('clean-run').textContent()).trim(), /^清理所选（4(\.0)? KB）$/)
    assert.deepEqual(await overlaps(page, '.clean-controls > *'), [])
    await page.screenshot({ path: path.join(shots, 'dark-clean-items.png') })
    await page.getByTestId('clean-run').click()
    await page.getByTestId('clean-result').waitFor()
    assert.match((await page.getByTestId('clean-result').textContent()).trim(), /^清理完成：移入回收站 4(\.0)? KB · 释放 0 B$/)
    assert.equal(candidates.filter((c) => fs.existsSync(c)).length, 1, 'one of the two copies went')
    assert.equal(fs.existsSync(path.join(fx.env.XDG_DATA_HOME, 'Trash', 'files', 'cache.bin')), true)
  })

  it('empties the trash only when ticked and confirmed', async () => {
    // The file the test before moved to the trash.
    const inTrash = path.join(fx.env.XDG_DATA_HOME, 'Trash', 'files', 'cache.bin')
    assert.equal(fs.existsSync(inTrash), true)
    await page.getByTestId('clean-scan').click()
    const bin = page.getByTestId('clean-row').filter({ hasText: '所有盘回收站' })
    await bin.waitFor()
    assert.equal(await bin.getAttribute('aria-checked'), 'false', 'a scan never ticks the trash')
    // Only the trash, nothing else this machine holds.
    await page.getByTestId('clean-all').filter({ hasText: '全选' }).click()
    await page.getByTestId('clean-all').filter({ hasText: '取消全选' }).click()
    await bin.click()
    await page.getByTestId('clean-run').click()
    const confirm = page.getByTestId('clean-confirm')
    await confirm.waitFor()
    assert.match(await confirm.textContent(), /清空回收站会永久删除其中的全部内容（4(\.0)? KB），无法恢复。/)
    await page.screenshot({ path: path.join(shots, 'dark-clean-confirm.png') })
    await page.getByTestId('clean-confirm-cancel').click()
    await confirm.waitFor({ state: 'detached' })
    assert.equal(await page.getByTestId('clean-result').count(), 0)
    assert.equal(fs.existsSync(inTrash), true, 'cancelling leaves the trash whole')

    await page.getByTestId('clean-run').click()
    await page.getByTestId('clean-confirm-empty').click()
    await page.getByTestId('clean-result').waitFor()
    assert.match((await page.getByTestId('clean-result').textContent()).trim(), /^清理完成：移入回收站 0 B · 释放 4(\.0)? KB$/)
    assert.equal(fs.existsSync(inTrash), false, 'confirming empties it')
  })

  it('scans, cleans and saves a setting from the keyboard alone', async () => {
    fs.writeFileSync(path.join(fx.tree, 'typed.txt'), Buffer.alloc(4096, 3))
    // Sparse and larger than anything else the rules may find here, so it is the list's first row.
    const typed = cleanableFile(fx, 'typed.bin', 64 * 2 ** 30)
    await page.locator('[data-nav=map]').click()
    await page.evaluate(() => document.activeElement?.blur())

    await tabTo(page, '[data-test=scan-button]')
    assert.ok(await focusRingShown(page), 'the scan button shows its focus')
    await page.keyboard.press('Enter')
    await page.getByTestId('summary').filter({ hasText: '8 个文件' }).waitFor()

    // The map: arrows choose a rectangle, Enter drills in, Backspace comes back.
    const crumbs = page.getByTestId('map-crumbs')
    await tabTo(page, '[data-test=map-canvas]')
    await page.keyboard.press('ArrowRight')
    await page.locator('.map-tooltip-title').filter({ hasText: /^big$/ }).waitFor()
    await page.keyboard.press('Enter')
    await crumbs.filter({ hasText: `${fx.tree} › big` }).waitFor()
    await page.keyboard.press('Backspace')
    await crumbs.filter({ hasText: new RegExp(`^\\s*${escape(fx.tree)}\\s*$`) }).waitFor()

    await tabTo(page, '[data-nav=clean]')
    await page.keyboard.press('Enter')
    await tabTo(page, '[data-test=clean-scan]')
    await page.keyboard.press('Space')
    const row = page.getByTestId('clean-row').first()
    await row.filter({ hasText: 'typed.bin' }).waitFor()
    // Untick everything the rules found, then tick only the test's own file.
    await tabTo(page, '[data-test=clean-all]')
    await page.keyboard.press('Enter')
    assert.equal(await row.getAttribute('aria-checked'), 'false')
    await tabTo(page, '[data-test=clean-row]')
    assert.ok(await focusRingShown(page), 'the row shows its focus')
    await page.keyboard.press('Space')
    assert.equal(await row.getAttribute('aria-checked'), 'true')
    await page.keyboard.press('Enter')
    assert.equal(await row.getAttribute('aria-checked'), 'false')
    await page.keyboard.press('Space')
    assert.equal((await page.getByTestId('clean-run').textContent()).trim(), '清理所选（64.0 GB）')
    await tabTo(page, '[data-test=clean-run]', 'Shift+Tab')
    await page.keyboard.press('Enter')
    await page.getByTestId('clean-result').waitFor()
    assert.equal(typed.filter((c) => fs.existsSync(c)).length, 1, 'one of the two copies went')

    await tabTo(page, '[data-nav=settings]', 'Shift+Tab')
    await page.keyboard.press('Enter')
    const toggle = page.getByTestId('skip-network-toggle')
    await toggle.waitFor()
    const before = await toggle.getAttribute('aria-checked')
    await tabTo(page, '[data-test=skip-network-toggle]')
    assert.ok(await focusRingShown(page), 'the toggle shows its focus')
    await page.keyboard.press('Space')
    await page.getByTestId('scan-saved').waitFor()
    const stored = JSON.parse(fs.readFileSync(path.join(fx.env.XDG_CONFIG_HOME, 'com.temk.tallowmere', 'config.json'), 'utf8'))
    assert.equal(String(stored.scan.skipNetworkDrives), before === 'true' ? 'false' : 'true')
    // Enter switches it back.
    await page.keyboard.press('Enter')
    await page.waitForFunction((b) => document.querySelector('[data-test=skip-network-toggle]').getAttribute('aria-checked') === b, before)
  })

  it('takes screenshots of every view in both themes', async () => {
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme)
      for (const key of VIEWS) {
        await page.locator(`[data-nav=${key}]`).click()
        await page.waitForTimeout(150)
        assert.deepEqual(await headerFiguresHidden(page), [], `${theme} ${key}`)
        await page.screenshot({ path: path.join(shots, `${theme}-${key}.png`) })
      }
    }
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'))
    await page.locator('[data-nav=map]').click()
  })

  it('shows the end of a scan that finished while its event stream was cut', async () => {
    // A page of its own, reaching the program through a proxy that can cut its event stream.
    const proxy = await streamCuttingProxy()
    const browser = await chromium.launch({ ...chromiumLaunch, proxy: { server: proxy.server } })
    const own = await browser.newPage({ viewport: { width: 860, height: 560 } })
    const ownErrors = []
    own.on('pageerror', (e) => ownErrors.push(String(e)))
    try {
      await own.goto(server.url)
      await own.getByTestId('drive-select').selectOption(big)
      await own.getByTestId('scan-button').click()
      await own.getByTestId('scan-progress').waitFor()
      // The "scan:done" sent while the stream is down is lost; only reconnecting tells the page.
      proxy.cut()
      await waitUntil(async () => !(await invokeFromTest(server.url, 'scan_is_running')), 'the scan to end')
      await own.waitForTimeout(500)
      assert.equal((await own.getByTestId('scan-button').textContent()).trim(), '取消扫描')
      proxy.restore()
      await own.getByTestId('scan-button').filter({ hasText: '开始扫描' }).waitFor({ timeout: 20000 })
      await own.getByTestId('summary').filter({ hasText: /400\D?000 个文件/ }).waitFor()
      assert.equal(await own.getByTestId('scan-progress').count(), 0)
      assert.equal(await own.getByTestId('drive-select').isDisabled(), false)
      assert.deepEqual(ownErrors, [])
    } finally {
      await browser.close()
      await proxy.close()
    }
  })

  it('cancels a long scan', async () => {
    await page.getByTestId('drive-select').selectOption(big)
    await page.getByTestId('scan-button').click()
    await page.getByTestId('scan-progress').waitFor()
    assert.equal(await page.getByTestId('drive-select').isDisabled(), true)
    await page.getByTestId('scan-button').filter({ hasText: '取消扫描' }).click()
    await page.getByTestId('scan-error').filter({ hasText: '扫描已取消' }).waitFor()
    assert.equal((await page.getByTestId('scan-button').textContent()).trim(), '开始扫描')
    await page.screenshot({ path: path.join(shots, 'dark-cancelled.png') })
  })

  it('logged no page errors', () => {
    assert.deepEqual(errors, provoked)
  })

  it('reports console errors and rejections to the diagnostics log, cut to 160 characters', async () => {
    await page.evaluate(() => {
      console.error('界'.repeat(500) + '\nsecond line')
      Promise.reject(new Error('lost'))
    })
    const events = async () =>
      page.evaluate(async () => {
        const r = await fetch('/ipc/invoke/get_diagnostics_summary', { method: 'POST', body: '{}' })
        return (await r.json()).events.map((e) => [e.category, e.level, e.message])
      })
    let got = []
    for (let i = 0; i < 100 && got.length < 2; i++) {
      got = (await events()).filter(([c, , m]) => (c === 'console' || c === 'runtime') && !provoked.includes(m))
      if (got.length < 2) await page.waitForTimeout(50)
    }
    // Each report is its own request, so they may arrive in either order.
    assert.deepEqual(got.sort(), [
      ['console', 'error', '界'.repeat(159) + '…'],
      ['runtime', 'error', 'unhandledrejection: lost'],
    ])
  })
})

// Presses Tab (or Shift+Tab) until the focused element matches, as a keyboard-only user would.
async function tabTo(page, selector, key = 'Tab') {
  for (let i = 0; i < 80; i++) {
    await page.keyboard.press(key)
    if (await page.evaluate((sel) => document.activeElement?.matches(sel) ?? false, selector)) return
  }
  assert.fail(`${key} never reached ${selector}`)
}

// Whether the focused element draws a visible focus ring.
function focusRingShown(page) {
  return page.evaluate(() => {
    const style = getComputedStyle(document.activeElement)
    return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 1
  })
}

// The header's figures that are cut or outside the window: none may be.
function headerFiguresHidden(page) {
  return page.evaluate(() => {
    const hidden = []
    for (const part of document.querySelectorAll('.header-summary .summary-used, .header-summary .summary-counts')) {
      const r = part.getBoundingClientRect()
      if (r.width === 0 || r.right > window.innerWidth + 0.5 || r.left < 0 || part.scrollWidth > Math.ceil(r.width) + 1)
        hidden.push(part.textContent)
    }
    if (!document.querySelector('.header-summary .summary-counts')) hidden.push('no counts')
    return hidden
  })
}

// Whether the map canvas holds any opaque pixel.
function mapHasColour(page) {
  return page.evaluate(() => {
    const c = document.querySelector('[data-test=map-canvas] canvas')
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) return true
    return false
  })
}

// A command sent by the test itself, outside the page.
async function invokeFromTest(url, name) {
  const { status, value } = await invokeFromOutside(url, name)
  assert.equal(status, 200)
  return value
}

async function waitUntil(condition, what, timeoutMs = 60000) {
  for (const end = Date.now() + timeoutMs; Date.now() < end; ) {
    if (await condition()) return
    await new Promise((r) => setTimeout(r, 100))
  }
  assert.fail(`waited in vain for ${what}`)
}

function escape(s) {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

// The fake opener appends one line per call; the shell creates the file before it writes,
// so wait for a whole line, not just the file.
async function waitForFile(file) {
  const written = () => fs.existsSync(file) && fs.readFileSync(file, 'utf8').endsWith('\n')
  for (let i = 0; i < 100 && !written(); i++) await new Promise((r) => setTimeout(r, 50))
  assert.ok(written(), `${file} was written`)
}
