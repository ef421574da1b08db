import { describe, expect, it } from 'vitest'
import { createBridgeTransport, RECEIVER_NAME, type Receiver } from './bridge'
import { defaultTransport } from './ipc'

function bridge() {
  const posted: { id: number; cmd: string; args: unknown }[] = []
  const host: Record<string, unknown> = {}
  const t = createBridgeTransport({ postMessage: (m) => posted.push(JSON.parse(m)) }, host)
  return { t, posted, window: host[RECEIVER_NAME] as Receiver }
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
    const refusing = createBridgeTransport({
      postMessage() {
        throw new TypeError('gone')
      },
    }, {})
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
})

describe('choosing the transport', () => {
  it('takes the bridge inside the desktop window and HTTP elsewhere', async () => {
    const posted: string[] = []
    const inWindow: Record<string, unknown> = { webkit: { messageHandlers: { tallowmere: { postMessage: (m: string) => posted.push(m) } } } }
    void defaultTransport(inWindow).invoke('is_admin', {})
    expect(posted).toEqual(['{"id":1,"cmd":"is_admin","args":{}}'])
    expect(RECEIVER_NAME in inWindow).toBe(true)

    const inBrowser: Record<string, unknown> = { webkit: { messageHandlers: {} } }
    defaultTransport(inBrowser)
    expect(RECEIVER_NAME in inBrowser).toBe(false)
  })
})
