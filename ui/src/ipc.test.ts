import { describe, expect, it, vi } from 'vitest'
import type { EventName, EventPayload } from './api'
import { createHttpTransport, errorText, listen, onReconnect, type Unlisten } from './ipc'
import { installFakeBackEnd } from './test-transport'

function fakeFetch(status: number, body: string) {
  const calls: { url: string; init: RequestInit }[] = []
  const fn = (async (url: string, init: RequestInit) => {
    calls.push({ url, init })
    return new Response(body, { status })
  }) as unknown as typeof fetch
  return { fn, calls }
}

// An EventSource as the browser drives it: connecting, open, and after a failure either
// connecting again (it retries by itself) or closed (it gave up). Events reach it only while open.
class FakeSource {
  static made: FakeSource[] = []
  readyState = 0
  listeners = new Map<string, ((ev: { data?: string }) => void)[]>()
  constructor(public url: string) {
    FakeSource.made.push(this)
  }
  addEventListener(name: string, fn: (ev: { data?: string }) => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), fn])
  }
  fire(name: string, data?: string) {
    for (const fn of this.listeners.get(name) ?? []) fn({ data })
  }
  open() {
    this.readyState = 1
    this.fire('open')
  }
  fail(giveUp = false) {
    this.readyState = giveUp ? 2 : 0
    this.fire('error')
  }
  send(name: string, data: string) {
    if (this.readyState === 1) this.fire(name, data)
  }
}

function httpTransport() {
  FakeSource.made = []
  return createHttpTransport(fakeFetch(200, 'null').fn, (url) => new FakeSource(url) as unknown as EventSource, 0)
}
const latestSource = () => FakeSource.made.at(-1)!
const flush = () => new Promise((r) => setTimeout(r, 0))

describe('invoke', () => {
  it('posts the arguments to the encoded command name with the cookie', async () => {
    const { fn, calls } = fakeFetch(200, '"/home/me/r.json"')
    const t = createHttpTransport(fn)
    expect(await t.invoke('plugin:dialog|save', { options: { defaultPath: 'r.json' } })).toBe('/home/me/r.json')
    expect(calls[0].url).toBe('/ipc/invoke/plugin%3Adialog%7Csave')
    expect(calls[0].init.method).toBe('POST')
    expect(calls[0].init.credentials).toBe('same-origin')
    expect(calls[0].init.body).toBe('{"options":{"defaultPath":"r.json"}}')
  })

  it.each([
    [200, 'null', null],
    [200, '', null],
    [200, 'true', true],
  ])('status %d with %j resolves', async (status, body, expected) => {
    expect(await createHttpTransport(fakeFetch(status, body).fn).invoke('is_admin', {})).toEqual(expected)
  })

  it.each([
    [400, '"尚未扫描"', '尚未扫描'],
    [404, '"unknown command: nope"', 'unknown command: nope'],
    [403, 'forbidden', 'forbidden'],
    [500, '', 'HTTP 500'],
    [400, '{"not":"text"}', '{"not":"text"}'],
  ])('status %d with %j rejects with the text', async (status, body, text) => {
    await expect(createHttpTransport(fakeFetch(status, body).fn).invoke('is_admin', {})).rejects.toBe(text)
    expect(errorText(status, body)).toBe(text)
  })

  it('a failed exchange or an unreadable reply also rejects with a string', async () => {
    const offline = (async () => {
      throw new TypeError('Failed to fetch')
    }) as unknown as typeof fetch
    await expect(createHttpTransport(offline).invoke('is_admin', {})).rejects.toBe('TypeError: Failed to fetch')
    await expect(createHttpTransport(fakeFetch(200, '{').fn).invoke('is_admin', {})).rejects.toMatch(/^SyntaxError/)
  })
})

describe('the HTTP event stream', () => {
  it('shares one stream for every name and drops payloads that are not JSON', async () => {
    const t = httpTransport()
    const got: unknown[] = []
    await t.listen('scan:progress', (e) => got.push(e.payload.files))
    await t.listen('scan:error', (e) => got.push(e.payload.message))
    expect(FakeSource.made.map((s) => s.url)).toEqual(['/ipc/events'])
    const source = latestSource()
    source.open()
    source.send('scan:progress', '{"files":1}')
    source.send('scan:progress', 'not json')
    source.send('scan:error', '{"message":"__cancelled__"}')
    expect(got).toEqual([1, '__cancelled__'])
  })

  it('runs the reconnect handlers when a dropped stream is open again, not at its first opening', async () => {
    const t = httpTransport()
    const reconnects = vi.fn()
    t.onReconnect(reconnects)
    await t.listen('scan:done', () => {})
    const source = latestSource()
    source.open()
    expect(reconnects).not.toHaveBeenCalled()
    source.fail()
    source.fail()
    source.open()
    expect(reconnects).toHaveBeenCalledTimes(1)
    expect(FakeSource.made).toHaveLength(1)
  })

  it('opens a stream the browser gave up on anew, with every name, then resynchronises', async () => {
    const t = httpTransport()
    const got: number[] = []
    const reconnects = vi.fn()
    t.onReconnect(reconnects)
    await t.listen('dedupe:progress', (e) => got.push(e.payload.done))
    latestSource().open()
    latestSource().fail(true)
    // Subscribed while no stream is open: the new stream carries it.
    await t.listen('dedupe:done', (e) => got.push(e.payload.groups.length))
    await flush()
    expect(FakeSource.made).toHaveLength(2)
    latestSource().open()
    expect(reconnects).toHaveBeenCalledTimes(1)
    latestSource().send('dedupe:progress', '{"done":3,"total":4}')
    latestSource().send('dedupe:done', '{"groups":[],"reclaimableBytes":0,"scannedFiles":0,"scannedBytes":0}')
    expect(got).toEqual([3, 0])
  })
})

// The test transport must keep the real one's promises, or tests pass that the page would fail.
describe.each([
  [
    'HTTP transport',
    () => {
      const t = httpTransport()
      return {
        listen: t.listen.bind(t),
        onReconnect: t.onReconnect.bind(t),
        emit: <E extends EventName>(name: E, payload: EventPayload<E>) => latestSource().send(name, JSON.stringify(payload)),
        connect: () => latestSource().open(),
        drop: () => latestSource().fail(),
        restore: () => latestSource().open(),
      }
    },
  ],
  [
    'test transport',
    () => {
      const fake = installFakeBackEnd(() => ({}))
      return { listen, onReconnect, emit: fake.emit, connect: () => {}, drop: fake.disconnect, restore: fake.reconnect }
    },
  ],
])('%s', (_, make) => {
  it('hands each event to every handler in subscription order; unlisten removes only its own', async () => {
    const link = make()
    const got: string[] = []
    const offA = await link.listen('dedupe:progress', (e) => got.push(`a${e.payload.done}`))
    await link.listen('dedupe:progress', (e) => got.push(`b${e.payload.done}`))
    link.connect()
    link.emit('dedupe:progress', { done: 1, total: 2 })
    offA()
    link.emit('dedupe:progress', { done: 2, total: 2 })
    expect(got).toEqual(['a1', 'b1', 'b2'])
  })

  it('loses what is sent while the stream is down and calls the reconnect handlers once it is back', async () => {
    const link = make()
    const got: number[] = []
    const reconnects = vi.fn()
    await link.listen('dedupe:progress', (e) => got.push(e.payload.done))
    const off: Unlisten = link.onReconnect(reconnects)
    link.connect()
    link.drop()
    link.emit('dedupe:progress', { done: 1, total: 2 })
    link.restore()
    link.emit('dedupe:progress', { done: 2, total: 2 })
    expect(got).toEqual([2])
    expect(reconnects).toHaveBeenCalledTimes(1)
    off()
    link.drop()
    link.restore()
    expect(reconnects).toHaveBeenCalledTimes(1)
  })
})
