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
    expect(names()).toEqual(['get_config', 'apply_app_theme', 'list_drives', 'is_admin'])
    expect(fake.calls[1][1]).toEqual({ preference: 'light' })
    expect(shell.selectedDrive.value).toBe(drive.letter)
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
