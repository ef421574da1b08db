import { describe, expect, it } from 'vitest'
import { CHANNEL, CONNECT, connectWindowRelay, createBridgeTransport, deliver, type Receiver, type WindowHost } from './bridge'
import { defaultTransport } from './ipc'

function bridge() {
  const posted: { id: number; cmd: string; args: unknown }[] = []
  let window!: Receiver
  const t = createBridgeTransport((receiver) => {
    window = receiver
    return { postMessage: (m) => posted.push(JSON.parse(m)) }
  })
  return { t, posted, window }
}

describe('the window bridge', () => {
  it('posts each command with an id of its own and settles replies by id, in any order', async () => {
    const { t, posted, window } = bridge()
    const first = t.invoke('is_admin', {})
    const second = t.invoke('open_in_explorer', { path: '/home/我' })
    expect(posted).toEqual([
      { id: 1, cmd: 'is_admin', args: {} },
      { id: 2, cmd: 'open_in_explorer', args: { path: '/home/我' } },
    ])
    window.reply(2, false, '找不到路径')
    window.reply(1, true, true)
    window.reply(1, true, false) // a second reply for a settled id changes nothing
    window.reply(99, true, null)
    expect(await first).toBe(true)
    await expect(second).rejects.toBe('找不到路径')
  })

  it('rejects with a string when the error is not text or the window refuses the message', async () => {
    const { t, window } = bridge()
    const odd = t.invoke('is_admin', {})
    window.reply(1, false, { code: 5 })
    await expect(odd).rejects.toBe('{"code":5}')
    const refusing = createBridgeTransport(() => ({
      postMessage() {
        throw new TypeError('gone')
      },
    }))
    await expect(refusing.invoke('is_admin', {})).rejects.toBe('TypeError: gone')
  })

  it('hands events to every handler of the name in subscription order; unlisten removes its own', async () => {
    const { t, window } = bridge()
    const got: string[] = []
    const offA = await t.listen('scan:progress', (e) => got.push(`a${e.payload.files}`))
    await t.listen('scan:progress', (e) => got.push(`b${e.payload.files}`))
    await t.listen('scan:error', (e) => got.push(e.payload.message))
    window.event('scan:progress', { mode: 'walk', files: 1 })
    offA()
    window.event('scan:progress', { mode: 'walk', files: 2 })
    window.event('scan:error', { message: '__cancelled__' })
    window.event('nobody:listens', {})
    expect(got).toEqual(['a1', 'b1', 'b2', '__cancelled__'])
  })

  it('passes on only well-formed replies and events from the channel', () => {
    const got: unknown[] = []
    const receiver: Receiver = { reply: (...a) => got.push(['reply', ...a]), event: (...a) => got.push(['event', ...a]) }
    const messages: unknown[] = [
      { reply: [3, true, { a: 1 }] },
      { event: ['scan:done', null] },
      { reply: [3, 'yes', 1] },
      { reply: ['3', true, 1] },
      { reply: [3, true] },
      { event: [7, {}] },
      { event: ['x'] },
      'text',
      null,
      [1, true, 2],
    ]
    for (const m of messages) deliver(receiver, m)
    expect(got).toEqual([
      ['reply', 3, true, { a: 1 }],
      ['event', 'scan:done', null],
    ])
  })
})

// The page's window as the relay sees it: the test plays the relay.
class FakeWindow implements WindowHost {
  location = { protocol: 'tallowmere:' }
  posted: unknown[] = []
  listeners = new Set<(e: MessageEvent) => void>()
  postMessage(message: unknown) {
    this.posted.push(message)
  }
  addEventListener(_: 'message', listener: (e: MessageEvent) => void) {
    this.listeners.add(listener)
  }
  removeEventListener(_: 'message', listener: (e: MessageEvent) => void) {
    this.listeners.delete(listener)
  }
  answer(source: unknown, data: unknown, ports: FakePort[]) {
    for (const l of [...this.listeners]) l({ source, data, ports } as unknown as MessageEvent)
  }
}

class FakePort {
  sent: string[] = []
  onmessage: ((e: MessageEvent) => void) | null = null
  postMessage(text: string) {
    this.sent.push(text)
  }
  send(data: unknown) {
    this.onmessage?.({ data } as MessageEvent)
  }
}

describe('the channel from the window relay', () => {
  it('asks for it, keeps commands until it comes, and takes only the first answer of this window', async () => {
    const host = new FakeWindow()
    const t = createBridgeTransport((receiver) => connectWindowRelay(host, receiver))
    expect(host.posted).toEqual([CONNECT])
    const first = t.invoke('is_admin', {})
    void t.invoke('is_portable', {})

    // Not from this window, not the answer, or not one port: ignored.
    const stray = new FakePort()
    host.answer({}, CHANNEL, [stray])
    host.answer(host, 'something else', [stray])
    host.answer(host, CHANNEL, [])
    host.answer(host, CHANNEL, [stray, stray])
    expect(stray.onmessage).toBeNull()

    const port = new FakePort()
    host.answer(host, CHANNEL, [port])
    expect(port.sent.map((m) => JSON.parse(m).cmd)).toEqual(['is_admin', 'is_portable'])
    const late = new FakePort()
    host.answer(host, CHANNEL, [late])
    expect(late.onmessage).toBeNull()

    void t.invoke('is_admin', {})
    expect(port.sent).toHaveLength(3)
    const events: unknown[] = []
    await t.listen('scan:done', (e) => events.push(e.payload))
    port.send({ event: ['scan:done', { files: 2 }] })
    port.send({ reply: [1, true, true] })
    expect(await first).toBe(true)
    expect(events).toEqual([{ files: 2 }])
  })
})

describe('choosing the transport', () => {
  it('takes the bridge inside the desktop window and HTTP elsewhere', () => {
    const inWindow = new FakeWindow()
    defaultTransport(inWindow)
    expect(inWindow.posted).toEqual([CONNECT])

    // A page elsewhere never asks its window, even where a message handler shows.
    const inBrowser = Object.assign(new FakeWindow(), { location: { protocol: 'http:' }, webkit: { messageHandlers: { tallowmere: {} } } })
    defaultTransport(inBrowser)
    expect(inBrowser.posted).toEqual([])
  })
})
