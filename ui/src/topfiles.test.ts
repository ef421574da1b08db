import { describe, expect, it } from 'vitest'
import { filterTopFiles } from './topfiles'

const files = [
  { name: 'setup.EXE', path: '/data/dl/setup.EXE', size: 30, apparentSize: 30 },
  { name: 'movie.mkv', path: '/data/exe-tools/movie.mkv', size: 20, apparentSize: 20 },
  { name: 'notes.txt', path: '/home/me/notes.txt', size: 10, apparentSize: 10 },
]

describe('filterTopFiles', () => {
  it.each([
    ['', ['setup.EXE', 'movie.mkv', 'notes.txt']],
    ['   ', ['setup.EXE', 'movie.mkv', 'notes.txt']],
    ['EXE', ['setup.EXE', 'movie.mkv']],
    ['  exe ', ['setup.EXE', 'movie.mkv']],
    ['/home/', ['notes.txt']],
    ['MKV', ['movie.mkv']],
    ['zip', []],
  ])('query %j', (query, names) => {
    expect(filterTopFiles(files, query).map((f) => f.name)).toEqual(names)
  })
})
