// The desktop window's in-process bridge. Each command goes to the window's script message
// handler as one JSON text with an id of its own; the window answers through the receiver this
// module installs on the page (`window.__tallowmere`): reply(id, ok, value) settles that id's
// promise, event(name, payload) hands an event to its handlers. Nothing travels over a network.
import type { CommandArgs, CommandName, CommandReply, EventName } from './api'
import { EventHandlers, type EventHandler, type Transport, type Unlisten } from './ipc'

// What the window offers the page: window.webkit.messageHandlers.tallowmere.
export interface MessagePort {
  postMessage(message: string): void
}

// What the window calls on the page.
export interface Receiver {
  reply(id: number, ok: boolean, value: unknown): void
  event(name: string, payload: unknown): void
}

export const RECEIVER_NAME = '__tallowmere'

export function createBridgeTransport(port: MessagePort, host: Record<string, unknown> = globalThis as never): Transport {
  let nextId = 1
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: string) => void }>()
  const handlers = new EventHandlers()

  const receiver: Receiver = {
    reply(id, ok, value) {
      const waiting = pending.get(id)
      if (!waiting) return
      pending.delete(id)
      if (ok) waiting.resolve(value)
      else waiting.reject(typeof value === 'string' ? value : JSON.stringify(value))
    },
    event(name, payload) {
      handlers.emit(name, payload)
    },
  }
  host[RECEIVER_NAME] = receiver

  return {
    invoke<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandReply<K>> {
      const id = nextId++
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve: resolve as (v: unknown) => void, reject })
        try {
          port.postMessage(JSON.stringify({ id, cmd: name, args }))
        } catch (e) {
          pending.delete(id)
          reject(String(e))
        }
      })
    },
    async listen<E extends EventName>(name: E, handler: EventHandler<E>): Promise<Unlisten> {
      return handlers.add(name, handler)
    },
    // The bridge lives as long as the page: it never drops events and never reconnects.
    onReconnect(): Unlisten {
      return () => {}
    },
  }
}

// The window's message handler, when the page runs inside the desktop window.
export function windowMessagePort(host: Record<string, unknown> = globalThis as never): MessagePort | null {
  const webkit = host.webkit as { messageHandlers?: Record<string, MessagePort | undefined> } | undefined
  return webkit?.messageHandlers?.tallowmere ?? null
}
