import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { ScanSummary } from './api'
import { samples } from './contract.samples'
import { createShell } from './shell'
import { installFakeBackEnd, type FakeBackEnd, type Replies } from './test-transport'

const { commands, events } = samples
const drive = commands.list_drives.reply[0]
const summaryOf = (usedBytes: number): ScanSummary => ({ ...commands.scan_get_summary.reply, drive: drive.letter, usedBytes })

let replies: Replies
let fake: FakeBackEnd
const names = () => fake.calls.map((c) => c[0])

beforeEach(() => {
  replies = {
    get_config: { ...commands.get_config.reply, general: { theme: 'light', locale: null, autoStart: false } },
    apply_app_theme: null,
    list_drives: [drive],
    is_admin: false,
    scan_start: null,
    scan_is_running: false,
    scan_get_summary: summaryOf(1),
  }
  fake = installFakeBackEnd(() => replies)
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

const flush = () => new Promise((r) => setTimeout(r, 0))

async function scanningShell() {
  const shell = createShell()
  await shell.start()
  await shell.startScan()
  expect(shell.scanning.value).toBe(true)
  fake.calls.length = 0
  return shell
}

describe('shell', () => {
  it('starts up: theme, drives, subscriptions', async () => {
    const shell = createShell()
    await shell.start()
    expect(document.documentElement.getAttribute('data-theme')).toBe('light')
    // Asked together; only is_admin waits for the drives.
    expect([...names()].sort()).toEqual(['apply_app_theme', 'get_config', 'is_admin', 'list_drives', 'scan_get_summary', 'scan_is_running'])
    expect(names().indexOf('is_admin')).toBeGreaterThan(names().indexOf('list_drives'))
    expect(fake.calls.find((c) => c[0] === 'apply_app_theme')?.[1]).toEqual({ preference: 'light' })
    expect(shell.selectedDrive.value).toBe(drive.letter)
    expect(shell.summary.value).toEqual(summaryOf(1))
    expect(fake.subscribed()).toEqual(['scan:done', 'scan:error', 'scan:progress'])
  })

  it.each([
    ['__cancelled__', '扫描已取消'],
    ['拒绝访问', '拒绝访问'],
  ])('a scan error %j shows %j and ends scanning', async (message, text) => {
    const shell = createShell()
    await shell.start()
    await shell.startScan()
    expect(shell.scanning.value).toBe(true)
    expect(fake.calls.at(-1)).toEqual(['scan_start', { drive: drive.letter, useMft: true }])
    fake.emit('scan:progress', events['scan:progress'])
    expect(shell.scanProgress.value).toEqual(events['scan:progress'])
    fake.emit('scan:error', { message })
    expect([shell.scanning.value, shell.scanProgress.value, shell.errorText.value]).toEqual([false, null, text])
  })

  it('a failing scan_start ends scanning with its text; the next start clears it', async () => {
    replies.scan_start = new Error('扫描正在进行')
    const shell = createShell()
    await shell.start()
    await shell.startScan()
    expect([shell.scanning.value, shell.errorText.value]).toEqual([false, '扫描正在进行'])
    replies.scan_start = null
    await shell.startScan()
    expect([shell.scanning.value, shell.errorText.value]).toEqual([true, ''])
    // A second start while scanning does nothing.
    await shell.startScan()
    expect(fake.calls.filter((c) => c[0] === 'scan_start')).toHaveLength(2)
  })

  it('scan:done reloads the summary and the drives', async () => {
    const shell = await scanningShell()
    fake.emit('scan:done', events['scan:done'])
    await flush()
    expect(shell.scanning.value).toBe(false)
    expect(shell.scanDone.value).toEqual(events['scan:done'])
    expect(shell.summary.value).toEqual(summaryOf(1))
    expect(names().sort()).toEqual(['is_admin', 'list_drives', 'scan_get_summary'])
  })

  it('failures of start-up and queries leave usable state', async () => {
    replies = { scan_get_summary: new Error('尚未扫描') }
    const shell = createShell()
    await shell.start()
    expect(shell.drives.value).toEqual([])
    expect(shell.selectedDrive.value).toBe('')
    await shell.startScan()
    expect(fake.calls.some((c) => c[0] === 'scan_start')).toBe(false)
    await shell.loadSummary()
    expect(shell.summary.value).toBeNull()
    expect(vi.mocked(console.error).mock.calls.map((c) => c[0])).toEqual(['加载配置失败', '枚举驱动器失败'])
  })
})

describe('locating a file', () => {
  it('shows a failure briefly and logs it', async () => {
    vi.useFakeTimers()
    try {
      replies.open_in_explorer = new Error('文件不存在')
      const shell = createShell()
      await shell.openInExplorer('/gone.txt')
      expect(fake.calls.at(-1)).toEqual(['open_in_explorer', { path: '/gone.txt' }])
      expect(shell.notice.value).toBe('无法定位：文件不存在')
      expect(vi.mocked(console.error).mock.calls.at(-1)?.[0]).toBe('打开资源管理器失败')
      vi.advanceTimersByTime(5000)
      expect(shell.notice.value).toBe('')
      replies.open_in_explorer = null
      await shell.openInExplorer('/here.txt')
      expect(shell.notice.value).toBe('')
    } finally {
      vi.useRealTimers()
    }
  })
})

describe('shell state after a reload or in a second page', () => {
  const other = { ...drive, letter: '/srv/data', drive_type: 3 as const }

  beforeEach(() => {
    localStorage.clear()
    replies.list_drives = [drive, other]
  })

  it('selects the drive of the last scan rather than the first fixed disk', async () => {
    replies.scan_get_summary = { ...summaryOf(5), drive: other.letter }
    const shell = createShell()
    await shell.start()
    expect([shell.selectedDrive.value, shell.scanning.value, shell.summary.value?.usedBytes]).toEqual([other.letter, false, 5])
  })

  it('keeps a drive the user chose while start-up was asking', async () => {
    replies.scan_get_summary = () => {
      shell.selectedDrive.value = other.letter
      return { ...summaryOf(5), drive: drive.letter }
    }
    const shell = createShell()
    await shell.start()
    expect(shell.selectedDrive.value).toBe(other.letter)
  })

  it('keeps the default choice when the scanned drive is no longer listed', async () => {
    replies.scan_get_summary = { ...summaryOf(5), drive: '/gone' }
    const shell = createShell()
    await shell.start()
    expect(shell.selectedDrive.value).toBe(drive.letter)
  })

  it('shows a running scan as running, on the drive it was started on', async () => {
    const first = createShell()
    await first.start()
    first.selectedDrive.value = other.letter
    await first.startScan()
    replies.scan_is_running = true
    const reloaded = createShell()
    await reloaded.start()
    expect([reloaded.scanning.value, reloaded.selectedDrive.value]).toEqual([true, other.letter])
    fake.emit('scan:done', events['scan:done'])
    await flush()
    expect([first.scanning.value, reloaded.scanning.value]).toEqual([false, false])
  })

  it('takes up a scan another page starts, from its first progress', async () => {
    const shell = createShell()
    await shell.start()
    expect(shell.scanning.value).toBe(false)
    localStorage.setItem('tallowmere.scanDrive', other.letter)
    fake.emit('scan:progress', events['scan:progress'])
    expect([shell.scanning.value, shell.selectedDrive.value, shell.scanProgress.value]).toEqual([
      true,
      other.letter,
      events['scan:progress'],
    ])
  })

  it('a scan that ends while start-up asks keeps its own ending', async () => {
    const shell = createShell()
    // The answers to start-up's questions describe the moment before the end arrived: still
    // running, and (answered last, as a slow reply would be) the summary before.
    replies.scan_is_running = () => {
      fake.emit('scan:done', events['scan:done'])
      return true
    }
    replies.scan_get_summary = () => {
      replies.scan_get_summary = summaryOf(8)
      return summaryOf(9)
    }
    await shell.start()
    await flush()
    expect(shell.scanning.value).toBe(false)
    expect(shell.summary.value?.usedBytes).toBe(9)
  })
})

describe('shell after the event stream reconnects', () => {
  it('shows a scan that ended in the gap as ended, with its summary and the drives reloaded', async () => {
    const shell = await scanningShell()
    fake.disconnect()
    fake.emit('scan:done', events['scan:done'])
    replies.scan_get_summary = summaryOf(2)
    expect(shell.scanning.value).toBe(true)
    fake.reconnect()
    await flush()
    expect([shell.scanning.value, shell.scanProgress.value]).toEqual([false, null])
    expect(shell.summary.value).toEqual(summaryOf(2))
    expect(names().sort()).toEqual(['is_admin', 'list_drives', 'scan_get_summary', 'scan_is_running'])
  })

  it('keeps a scan that still runs running, and an unchanged summary as it was', async () => {
    const shell = await scanningShell()
    await shell.loadSummary()
    const before = shell.summary.value
    replies.scan_is_running = true
    fake.disconnect()
    fake.reconnect()
    await flush()
    expect(shell.scanning.value).toBe(true)
    // The same object: views that watch the summary are not reloaded for nothing.
    expect(shell.summary.value).toBe(before)
    expect(names()).toEqual(['scan_get_summary', 'scan_is_running', 'scan_get_summary'])
  })

  it('takes a summary that changed while no scan of its own ran', async () => {
    const shell = createShell()
    await shell.start()
    replies.scan_get_summary = summaryOf(3)
    fake.reconnect()
    await flush()
    expect(shell.scanning.value).toBe(false)
    expect(shell.summary.value).toEqual(summaryOf(3))
  })

  it('does not end a scan started while its question was on the way', async () => {
    const shell = createShell()
    await shell.start()
    // The server answers "no scan" for the moment before the start reached it.
    replies.scan_is_running = () => {
      void shell.startScan()
      return false
    }
    fake.reconnect()
    await flush()
    expect(shell.scanning.value).toBe(true)
    expect(names()).toContain('scan_start')
  })

  it('stops resynchronising once released', async () => {
    const shell = createShell()
    const subscriptions = await shell.start()
    subscriptions.forEach((off) => off())
    fake.calls.length = 0
    fake.reconnect()
    await flush()
    expect(fake.subscribed()).toEqual([])
    expect(fake.calls).toEqual([])
  })
})
