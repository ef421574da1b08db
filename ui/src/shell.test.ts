import { beforeEach, describe, expect, it, vi } from 'vitest'
import { type EventHandler } from './ipc'
import { createShell } from './shell'
import { installFakeBackEnd, type Reply } from './test-transport'

let replies: Record<string, Reply>
let calls: [string, Record<string, unknown>][]
let handlers: Record<string, EventHandler>

beforeEach(() => {
  replies = {
    get_config: { general: { theme: 'light' } },
    apply_app_theme: null,
    list_drives: [{ letter: '/', label: '', drive_type: 3 }],
    is_admin: false,
    scan_start: null,
    scan_get_summary: { drive: '/', topFiles: [] },
  }
  ;({ calls, handlers } = installFakeBackEnd(() => replies))
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

const flush = () => new Promise((r) => setTimeout(r, 0))

describe('shell', () => {
  it('starts up: theme, drives, subscriptions', async () => {
    const shell = createShell()
    await shell.start()
    expect(document.documentElement.getAttribute('data-theme')).toBe('light')
    expect(calls.map((c) => c[0])).toEqual(['get_config', 'apply_app_theme', 'list_drives', 'is_admin'])
    expect(calls[1][1]).toEqual({ preference: 'light' })
    expect(shell.selectedDrive.value).toBe('/')
    expect(Object.keys(handlers).sort()).toEqual(['scan:done', 'scan:error', 'scan:progress'])
  })

  it.each([
    ['__cancelled__', '扫描已取消'],
    ['拒绝访问', '拒绝访问'],
  ])('a scan error %j shows %j and ends scanning', async (message, text) => {
    const shell = createShell()
    await shell.start()
    await shell.startScan()
    expect(shell.scanning.value).toBe(true)
    expect(calls.at(-1)).toEqual(['scan_start', { drive: '/', useMft: true }])
    handlers['scan:progress']({ payload: { mode: 'walk', files: 5 } })
    handlers['scan:error']({ payload: { message } })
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
    expect(calls.filter((c) => c[0] === 'scan_start')).toHaveLength(2)
  })

  it('scan:done reloads the summary and the drives', async () => {
    const shell = createShell()
    await shell.start()
    await shell.startScan()
    calls.length = 0
    handlers['scan:done']({ payload: { drive: '/', usedBytes: 1, totalBytes: 2 } })
    await flush()
    expect(shell.scanning.value).toBe(false)
    expect(shell.summary.value).toEqual({ drive: '/', topFiles: [] })
    expect(calls.map((c) => c[0]).sort()).toEqual(['is_admin', 'list_drives', 'scan_get_summary'])
  })

  it('failures of start-up and queries leave usable state', async () => {
    replies = { scan_get_summary: new Error('尚未扫描') }
    const shell = createShell()
    await shell.start()
    expect(shell.drives.value).toEqual([])
    expect(shell.selectedDrive.value).toBe('')
    await shell.startScan()
    expect(calls.some((c) => c[0] === 'scan_start')).toBe(false)
    await shell.loadSummary()
    expect(shell.summary.value).toBeNull()
    expect(vi.mocked(console.error).mock.calls.map((c) => c[0])).toEqual(['加载配置失败', '枚举驱动器失败'])
  })
})
