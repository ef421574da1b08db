import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { buildMessage, cutMessage, installDiagnosticsHook, resetDiagnosticsHookForTests } from './diagnostics'

describe('diagnostics message', () => {
  const cyclic: Record<string, unknown> = {}
  cyclic.self = cyclic
  const named = new Error('')
  named.name = 'QuotaError'

  it.each([
    [[], '(no message)'],
    [['plain'], 'plain'],
    [['a', 'b', 3], 'a b 3'],
    [[new Error('boom')], 'boom'],
    [[named], 'QuotaError'],
    [[{ k: 1 }], '{"k":1}'],
    [[undefined], 'undefined'],
    [[cyclic], '[object Object]'],
    [['first line\nsecond line'], 'first line'],
    [['x'.repeat(160)], 'x'.repeat(160)],
    [['x'.repeat(500)], 'x'.repeat(159) + '…'],
  ])('%j', (parts, expected) => {
    expect(buildMessage(parts)).toBe(expected)
  })

  it('counts characters, not UTF-16 units', () => {
    const cut = cutMessage('文'.repeat(100) + '😀'.repeat(100))
    expect([...cut]).toHaveLength(160)
    expect(cut.endsWith('😀…')).toBe(true)
  })
})

describe('diagnostics hook', () => {
  let sent: Record<string, unknown>[]
  let printed: unknown[][]
  let target: any

  beforeEach(() => {
    resetDiagnosticsHookForTests()
    sent = []
    printed = []
    const listeners: Record<string, (ev: unknown) => void> = {}
    target = {
      console: { error: (...a: unknown[]) => printed.push(a) },
      addEventListener: (type: string, fn: (ev: unknown) => void) => {
        listeners[type] = fn
      },
      fire: (type: string, ev: unknown) => listeners[type](ev),
    }
  })
  afterEach(() => vi.restoreAllMocks())

  it('forwards console errors, uncaught errors and rejections', async () => {
    installDiagnosticsHook(target, async (_name, args) => {
      sent.push(args)
    })
    target.console.error('bad', 'x'.repeat(500))
    target.fire('error', { message: '', filename: 'app.js', lineno: 3, colno: 7 })
    target.fire('unhandledrejection', { reason: new Error('nope') })
    expect(printed).toEqual([['bad', 'x'.repeat(500)]])
    expect(sent).toEqual([
      { category: 'console', message: 'bad ' + 'x'.repeat(155) + '…', details: {}, level: 'error' },
      { category: 'runtime', message: 'uncaught error', details: { source: 'app.js', line: 3, col: 7 }, level: 'error' },
      { category: 'runtime', message: 'unhandledrejection: nope', details: {}, level: 'error' },
    ])
  })

  it('never reports its own failures and installs once', async () => {
    let calls = 0
    const send = vi.fn(async () => {
      calls++
      // A failing report that logs must not come back into the hook.
      target.console.error('report failed')
      throw new Error('offline')
    })
    installDiagnosticsHook(target, send)
    installDiagnosticsHook(target, send)
    target.console.error('one')
    await Promise.resolve()
    await Promise.resolve()
    expect(calls).toBe(1)
    expect(printed).toEqual([['one'], ['report failed']])
  })
})
