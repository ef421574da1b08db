import { describe, expect, it } from 'vitest'
import { createHttpTransport, errorText } from './ipc'

function fakeFetch(status: number, body: string) {
  const calls: { url: string; init: RequestInit }[] = []
  const fn = (async (url: string, init: RequestInit) => {
    calls.push({ url, init })
    return new Response(body, { status })
  }) as unknown as typeof fetch
  return { fn, calls }
}

class FakeSource {
  static made: FakeSource[] = []
  listeners = new Map<string, ((ev: { data: string }) => void)[]>()
  constructor(public url: string) {
    FakeSource.made.push(this)
  }
  addEventListener(name: string, fn: (ev: { data: string }) => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), fn])
  }
  emit(name: string, data: string) {
    for (const fn of this.listeners.get(name) ?? []) fn({ data })
  }
}

describe('invoke', () => {
  it('posts the arguments to the encoded command name with the cookie', async () => {
    const { fn, calls } = fakeFetch(200, '{"ok":true}')
    const t = createHttpTransport(fn)
    expect(await t.invoke('plugin:dialog|save', { options: { a: 1 } })).toEqual({ ok: true })
    expect(calls[0].url).toBe('/ipc/invoke/plugin%3Adialog%7Csave')
    expect(calls[0].init.method).toBe('POST')
    expect(calls[0].init.credentials).toBe('same-origin')
    expect(calls[0].init.body).toBe('{"options":{"a":1}}')
  })

  it.each([
    [200, 'null', null],
    [200, '', null],
    [200, '[1,2]', [1, 2]],
  ])('status %d with %j resolves', async (status, body, expected) => {
    expect(await createHttpTransport(fakeFetch(status, body).fn).invoke('x')).toEqual(expected)
  })

  it.each([
    [400, '"尚未扫描"', '尚未扫描'],
    [404, '"unknown command: nope"', 'unknown command: nope'],
    [403, 'forbidden', 'forbidden'],
    [500, '', 'HTTP 500'],
    [400, '{"not":"text"}', '{"not":"text"}'],
  ])('status %d with %j rejects with the text', async (status, body, text) => {
    await expect(createHttpTransport(fakeFetch(status, body).fn).invoke('x')).rejects.toBe(text)
    expect(errorText(status, body)).toBe(text)
  })
})

describe('listen', () => {
  it('shares one event stream and fans events out until unlistened', async () => {
    FakeSource.made = []
    const t = createHttpTransport(fakeFetch(200, 'null').fn, (url) => new FakeSource(url) as unknown as EventSource)
    const got: string[] = []
    const offA = await t.listen<{ n: number }>('scan:progress', (e) => got.push(`a${e.payload.n}`))
    await t.listen<{ n: number }>('scan:progress', (e) => got.push(`b${e.payload.n}`))
    await t.listen<{ message: string }>('scan:error', (e) => got.push(e.payload.message))
    expect(FakeSource.made.map((s) => s.url)).toEqual(['/ipc/events'])
    const source = FakeSource.made[0]
    source.emit('scan:progress', '{"n":1}')
    source.emit('scan:error', '{"message":"__cancelled__"}')
    offA()
    source.emit('scan:progress', '{"n":2}')
    source.emit('scan:progress', 'not json')
    expect(got).toEqual(['a1', 'b1', '__cancelled__', 'b2'])
  })
})
