import { describe, expect, it } from 'vitest'
import { keyAction } from './keys'

const press = (key: string, mods: Partial<{ ctrl: boolean; alt: boolean; shift: boolean; meta: boolean }> = {}, code = '') => ({
  key,
  code,
  ctrlKey: mods.ctrl ?? false,
  altKey: mods.alt ?? false,
  shiftKey: mods.shift ?? false,
  metaKey: mods.meta ?? false,
})

describe('keyboard habits', () => {
  it.each([
    [press('q', { ctrl: true }), 'quit'],
    [press('Q', { ctrl: true }), 'quit'], // Caps Lock on
    [press('w', { ctrl: true }), 'close'],
    [press('f', { ctrl: true }), 'find'],
    [press('F5'), 'rescan'],
    // A layout without Latin letters: the key where Q is.
    [press('й', { ctrl: true }, 'KeyQ'), 'quit'],
    // A layout that moves the letters: the letter the layout gives, not the place.
    [press('q', { ctrl: true }, 'KeyA'), 'quit'],
    [press('a', { ctrl: true }, 'KeyQ'), null],
    [press('q'), null],
    [press('q', { ctrl: true, shift: true }), null],
    [press('w', { ctrl: true, alt: true }), null],
    [press('q', { meta: true }), null],
    [press('F5', { ctrl: true }), null],
    [press('F5', { shift: true }), null],
    [press('r', { ctrl: true }), null],
  ])('%j → %s', (event, action) => {
    expect(keyAction(event)).toBe(action)
  })
})
