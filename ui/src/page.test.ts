// The whole page: the shell with its views, against the fake back end.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import App from './App.vue'
import { samples } from './contract.samples'
import { installFakeBackEnd, type FakeBackEnd, type Replies } from './test-transport'
import type { DriveInfo } from './api'

const { commands, events } = samples
const ext4: DriveInfo = { ...commands.list_drives.reply[0], letter: '/srv', label: '', drive_type: 3, is_ntfs: false }
const ntfs: DriveInfo = { ...ext4, letter: '/mnt/win', is_ntfs: true }

let replies: Replies
let fake: FakeBackEnd
let page: VueWrapper | null = null

async function settle() {
  for (let i = 0; i < 5; i++) await flushPromises()
}

async function open() {
  page = mount(App, { attachTo: document.body })
  await vi.waitFor(() => expect(fake.subscribed()).toContain('scan:done'))
  await settle()
  return page
}

// Each view's own mark, to wait for its code to arrive the first time it is shown.
const VIEW_MARK: Record<string, string> = {
  map: '[data-test=map-canvas]',
  top: '[data-test=top-filter]',
  clean: '[data-test=clean-scan]',
  dedupe: '[data-test=dedupe-start]',
  settings: '[data-test=settings-view]',
}

async function goTo(key: string) {
  await page!.get(`[data-nav=${key}]`).trigger('click')
  await vi.waitFor(() => expect(page!.find(VIEW_MARK[key]).exists()).toBe(true))
  await settle()
}

beforeEach(() => {
  localStorage.clear()
  replies = {
    get_config: commands.get_config.reply,
    apply_app_theme: null,
    list_drives: [ext4, ntfs],
    is_admin: true,
    scan_is_running: false,
    // A fresh object per answer, as from the wire.
    scan_get_summary: () => ({ ...commands.scan_get_summary.reply, drive: '/srv', fileCount: 400000, dirCount: 200001 }),
    scan_get_children: [],
    dedupe_start: null,
    clean_scan_items: null,
    clean_list_rules: commands.clean_list_rules.reply,
  }
  fake = installFakeBackEnd(() => replies)
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  page?.unmount()
  page = null
})

describe('the page', () => {
  it('shows the last scan from start-up: header figures, no empty card, the map of the scanned drive', async () => {
    replies.list_drives = [ntfs, ext4]
    await open()
    expect(page!.get('[data-test=summary-counts]').text()).toBe(`${(400000).toLocaleString()} 个文件 · ${(200001).toLocaleString()} 个目录`)
    expect(page!.get('[data-test=summary]').attributes('title')).toMatch(/^\/srv：占用空间 .* 卷已用 /)
    expect(page!.find('[data-test=empty-state]').exists()).toBe(false)
    expect((page!.get('[data-test=drive-select]').element as HTMLSelectElement).value).toBe('/srv')
    await vi.waitFor(() => expect(page!.get('[data-test=map-crumbs]').attributes('title')).toBe('/srv'))
    expect(fake.calls.map((c) => c[0])).not.toContain('scan_get_tree')
  })

  it("shows the folder's own total first, the volume second, and switches measure without asking again", async () => {
    replies.scan_get_summary = () => ({
      ...commands.scan_get_summary.reply,
      drive: '/srv',
      scanBytes: 3 * 1024 * 1024,
      scanApparentBytes: 1024 * 1024 * 1024,
      usedBytes: 20 * 1024 ** 3,
      totalBytes: 100 * 1024 ** 3,
    })
    await open()
    const total = () => page!.get('[data-test=summary-total]').text()
    expect(total()).toBe('：3.0 MB')
    expect(page!.get('[data-test=summary-volume]').text()).toBe('卷已用 20.0 GB / 100 GB')
    const asked = fake.calls.length
    await page!.get('[data-measure=apparent]').trigger('click')
    expect(total()).toBe('：1.0 GB')
    expect(page!.get('[data-measure=apparent]').attributes('aria-pressed')).toBe('true')
    await goTo('top')
    expect(page!.get('[data-test=top-count]').text()).toContain('扫描后按文件大小降序')
    expect(fake.calls.slice(asked).map((c) => c[0])).not.toContain('scan_get_summary')
  })

  it('names the places that could not be read behind a badge', async () => {
    replies.scan_get_summary = () => ({
      ...commands.scan_get_summary.reply,
      unreadableCount: 102,
      unreadable: ['/srv/root-only', '/srv/secret/file'],
    })
    await open()
    const badge = page!.get('[data-test=unreadable-badge]')
    expect(badge.text()).toBe('102 处无法读取')
    expect(badge.attributes('title')).toBe('/srv/root-only\n/srv/secret/file\n另有 100 处')
    expect(page!.find('[data-test=unreadable-list]').exists()).toBe(false)
    await badge.trigger('click')
    expect(page!.get('[data-test=unreadable-list]').text()).toContain('/srv/secret/file')
  })

  it('shows no badge when everything was read', async () => {
    await open()
    expect(page!.find('[data-test=unreadable-badge]').exists()).toBe(false)
  })

  it.each([
    [true, ext4, '管理员·遍历模式（非 NTFS 卷）'],
    [false, ext4, '未提权·遍历模式（非 NTFS 卷）'],
    [true, ntfs, '管理员·MFT极速'],
    [false, ntfs, '未提权·遍历模式（慢约10倍）'],
  ])('admin %s on %j: the badge says %j', async (admin, drive, badge) => {
    replies.is_admin = admin
    replies.list_drives = [drive]
    replies.scan_get_summary = new Error('尚未扫描')
    await open()
    expect(page!.get('[data-test=mode-badge]').text()).toBe(badge)
    const hint = page!.get('[data-test=empty-hint]').text()
    expect(hint.includes('MFT 直读模式可达')).toBe(drive.is_ntfs)
  })

  it('a duplicate search left running reports back to its view', async () => {
    await open()
    await goTo('dedupe')
    await page!.get('[data-test=dedupe-start]').trigger('click')
    await goTo('map')
    expect(page!.find('[data-test=dedupe-start]').exists()).toBe(false)
    fake.emit('dedupe:done', events['dedupe:done'])
    await goTo('dedupe')
    expect(page!.get('[data-test=dedupe-groups]').text()).toBe(String(events['dedupe:done'].groups.length))
    expect(page!.get('[data-test=dedupe-start]').text()).toBe('开始查重（基于最近一次扫描）')
  })

  it('keeps the clean list and its ticks across views, and the map its folder', async () => {
    replies.scan_get_children = ({ dirId }) =>
      dirId === 0 ? [{ id: 1, parent: 0, name: 'big', path: '/srv/big', size: 5, apparentSize: 5, isDir: true }] : []
    await open()
    await goTo('clean')
    await page!.get('[data-test=clean-scan]').trigger('click')
    fake.emit('clean:scan-done', events['clean:scan-done'])
    await settle()
    const rows = page!.findAll('[data-test=clean-row]')
    expect(rows.length).toBeGreaterThan(0)
    await rows[0].trigger('keydown', { key: ' ' })
    const ticks = () => page!.findAll('[data-test=clean-row]').map((r) => r.attributes('aria-checked'))
    const before = ticks()
    expect(before[0]).toBe('false')
    await goTo('settings')
    await goTo('clean')
    expect(ticks()).toEqual(before)
    const childrenCalls = () => fake.calls.filter((c) => c[0] === 'scan_get_children').length
    const fetched = childrenCalls()
    await goTo('map')
    await goTo('top')
    await goTo('map')
    expect(childrenCalls()).toBe(fetched)
  })

  it('a new scan resets what came from the last one', async () => {
    await open()
    await goTo('dedupe')
    await page!.get('[data-test=dedupe-start]').trigger('click')
    fake.emit('dedupe:done', events['dedupe:done'])
    await goTo('map')
    fake.emit('scan:done', events['scan:done'])
    await settle()
    await goTo('dedupe')
    expect(page!.find('[data-test=dedupe-groups]').exists()).toBe(false)
    expect(page!.find('[data-test=dedupe-empty]').exists()).toBe(true)
  })

  it('keeps the window keys: Ctrl+Q quits, Ctrl+W closes, F5 scans again, Ctrl+F finds', async () => {
    replies.window_quit = null
    replies.window_close = null
    replies.scan_start = null
    await open()
    const press = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
      window.dispatchEvent(event)
      return event.defaultPrevented
    }
    expect(press({ key: 'q', code: 'KeyQ', ctrlKey: true })).toBe(true)
    expect(press({ key: 'w', code: 'KeyW', ctrlKey: true })).toBe(true)
    await settle()
    expect(fake.calls.map((c) => c[0]).filter((n) => n.startsWith('window_'))).toEqual(['window_quit', 'window_close'])

    expect(press({ key: 'F5', code: 'F5' })).toBe(true)
    await settle()
    expect(fake.calls.filter((c) => c[0] === 'scan_start')).toEqual([['scan_start', { drive: '/srv', useMft: true }]])
    // While it runs, F5 starts nothing more.
    press({ key: 'F5', code: 'F5' })
    await settle()
    expect(fake.calls.filter((c) => c[0] === 'scan_start')).toHaveLength(1)

    // The map has no search field: the browser keeps Ctrl+F.
    expect(press({ key: 'f', code: 'KeyF', ctrlKey: true })).toBe(false)
    await goTo('top')
    expect(press({ key: 'f', code: 'KeyF', ctrlKey: true })).toBe(true)
    expect(document.activeElement).toBe(page!.get('[data-test=top-filter]').element)
  })

  it('the server program refuses the window keys quietly', async () => {
    replies.window_quit = new Error('没有桌面窗口')
    await open()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'q', code: 'KeyQ', ctrlKey: true, cancelable: true }))
    await settle()
    expect(fake.calls.map((c) => c[0])).toContain('window_quit')
    expect(console.error).not.toHaveBeenCalled()
  })
})
