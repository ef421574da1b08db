import { describe, expect, it } from 'vitest'
import { endStart, fitKeepingEnd } from './fit'

// One unit per code point keeps the expectations readable.
const measure = (s: string) => Array.from(s).length

describe('fitting texts keeping their end', () => {
  it.each([
    ['/home/me/notes.txt', 18, '/home/me/notes.txt'],
    ['/home/me/notes.txt', 14, '/ho…/notes.txt'],
    ['/home/me/notes.txt', 11, '…/notes.txt'],
    ['/home/me/notes.txt', 6, '…s.txt'],
    ['/home/me/notes.txt', 1, '…'],
    ['/home/me/notes.txt', 0, '…'],
    ['C:\\Users\\me\\深层\\笔记.txt', 12, 'C:\\U…\\笔记.txt'],
    ['/srv › big › 深层', 10, '/srv… › 深层'],
    ['/', 0, '…'],
  ])('%j in %i', (text, width, expected) => {
    const got = fitKeepingEnd(text, endStart(text), width, measure)
    expect(got).toBe(expected)
    expect(measure(got)).toBeLessThanOrEqual(Math.max(width, 1))
  })

  it('never splits a pair of UTF-16 halves', () => {
    const text = '/😀😀😀😀/😀😀.txt'
    const got = fitKeepingEnd(text, endStart(text), 10, measure)
    expect(got).toBe('/😀…/😀😀.txt')
    expect(got).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/)
  })

  it.each([
    ['/a/b/c', 4],
    ['/a/b/c/', 4],
    ['C:\\a\\b', 4],
    ['name', 0],
    ['/srv › a/b › c', 10],
  ])('the end of %j starts at %i', (text, index) => {
    expect(endStart(text)).toBe(index)
  })
})
