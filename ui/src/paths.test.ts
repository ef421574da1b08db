import { describe, expect, it } from 'vitest'
import { lastComponent, separatorsToUnderscores, trimTrailingSeparators } from './paths'

describe('paths', () => {
  it.each([
    // path, trimmed, last component
    ['/home/me', '/home/me', 'me'],
    ['/home/me/', '/home/me', 'me'],
    ['/home/me//', '/home/me', 'me'],
    ['/', '/', '/'],
    ['//', '/', '/'],
    ['C:\\Users\\me', 'C:\\Users\\me', 'me'],
    ['C:\\Users\\me\\', 'C:\\Users\\me', 'me'],
    ['C:\\', 'C:\\', 'C:\\'],
    ['C:\\\\', 'C:\\', 'C:\\'],
    ['C:', 'C:', 'C:'],
    ['D:/data/', 'D:/data', 'data'],
    ['/数据/照片 2024/', '/数据/照片 2024', '照片 2024'],
    ['plain', 'plain', 'plain'],
    ['', '', ''],
  ])('%j trims to %j and ends with %j', (path, trimmed, last) => {
    expect(trimTrailingSeparators(path)).toBe(trimmed)
    expect(lastComponent(path)).toBe(last)
  })

  it.each([
    ['/', '_'],
    ['/home/me', '_home_me'],
    ['C:\\', 'C:_'],
    ['D', 'D'],
  ])('%j as part of a file name is %j', (text, safe) => {
    expect(separatorsToUnderscores(text)).toBe(safe)
  })
})
