import { flushPromises, mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { cleanRows, failureText, groupCheck, kindText, toggleGroup } from './clean'
import type { CleanItem, CleanItemKind, CleanRule } from './api'
import { fmtBytes } from './format'
import { installFakeBackEnd, type FakeBackEnd, type Replies } from './test-transport'
import CleanView from './views/CleanView.vue'

const item = (path: string, size: number, category = '系统', ruleName = '规则', kind: CleanItemKind = 'file'): CleanItem => ({
  ruleId: ruleName,
  ruleName,
  category,
  path,
  size,
  kind,
  recycleBytes: kind === 'recycle_bin' ? size : null,
})

const rule = (id: string, name: string): CleanRule => ({
  id,
  name,
  category: '系统',
  description: `${name}的说明`,
  targets: [],
  special: null,
})

describe('clean helpers', () => {
  it('groups rows under each category in the order categories first occur', () => {
    const a = item('/a', 5, '系统', 'A')
    const b = item('/b', 4, '浏览器', 'B')
    const c = item('/c', 3, '系统', 'C')
    expect(cleanRows([a, b, c])).toEqual([{ category: '系统' }, { item: a }, { item: c }, { category: '浏览器' }, { item: b }])
    expect(cleanRows([])).toEqual([])
  })

  it('puts a rule of many items on one row, where its first item was, its items below only when expanded', () => {
    const big = item('/big', 9, '系统', 'A')
    const many = [item('/m1', 8, '系统', 'M'), item('/m2', 7, '系统', 'M'), item('/m3', 2, '系统', 'M'), item('/m4', 1, '系统', 'M')]
    const b = item('/b', 5, '浏览器', 'B')
    const list = [big, many[0], many[1], b, many[2], many[3]]
    const group = { ruleId: 'M', ruleName: 'M', items: many, total: 18 }
    expect(cleanRows(list)).toEqual([{ category: '系统' }, { item: big }, { group, expanded: false }, { category: '浏览器' }, { item: b }])
    expect(cleanRows(list, new Set(['M']))).toEqual([
      { category: '系统' },
      { item: big },
      { group, expanded: true },
      ...many.map((i) => ({ item: i, inGroup: true })),
      { category: '浏览器' },
      { item: b },
    ])
    // Three items stay three rows.
    expect(cleanRows(many.slice(0, 3)).filter((r) => 'item' in r)).toHaveLength(3)
  })

  it('ticks a group whole: none or some become all, all become none', () => {
    const many = [item('/m1', 8), item('/m2', 7), item('/m3', 2), item('/m4', 1)]
    const group = { ruleId: 'r', ruleName: 'r', items: many, total: 18 }
    const other = '/elsewhere'
    expect(groupCheck(group, new Set([other]))).toBe('false')
    const some = new Set([other, '/m2'])
    expect(groupCheck(group, some)).toBe('mixed')
    const all = toggleGroup(group, some)
    expect([...all].sort()).toEqual([other, '/m1', '/m2', '/m3', '/m4'])
    expect(groupCheck(group, all)).toBe('true')
    expect([...toggleGroup(group, all)]).toEqual([other])
  })

  it.each([
    [[], ''],
    [['a: x'], '（1 项失败：a: x）'],
    [['a: x', 'b: y', 'c: z'], '（3 项失败：a: x 等）'],
  ])('failure text of %j', (errors, text) => {
    expect(failureText(errors)).toBe(text)
  })

  it.each([
    ['recycle_bin', '回收站'],
    ['dir', '目录'],
    ['file', '文件'],
    ['other', '文件'],
  ])('kind %s reads %s', (kind, text) => {
    expect(kindText(kind)).toBe(text)
  })
})

describe('clean view', () => {
  let replies: Replies
  let fake: FakeBackEnd
  const items = [
    item('/t/a', 500),
    item('/t/b', 400, '浏览器', 'Chrome'),
    item('/t/c', 300),
    item('所有盘回收站', 200, '系统', '回收站', 'recycle_bin'),
    item('/t/e', 100),
  ]
  const mountView = () => mount(CleanView, { global: { provide: { fmtBytes } } })
  const runButton = (view: ReturnType<typeof mountView>) => view.get('[data-test=clean-run]')

  beforeEach(() => {
    replies = { clean_scan_items: null, clean_execute: null, clean_list_rules: [rule('prefetch', '字体缓存'), rule('thumbs', '缩略图缓存')] }
    fake = installFakeBackEnd(() => replies)
    vi.spyOn(console, 'error').mockImplementation(() => {})
  })

  async function scanned() {
    const view = mountView()
    await flushPromises()
    await view.get('[data-test=clean-scan]').trigger('click')
    expect(view.get('[data-test=clean-scan]').text()).toBe('扫描中…')
    fake.emit('clean:scan-done', { items, totalBytes: 1500 })
    await flushPromises()
    return view
  }

  it('selects everything a scan finds but the trash and totals the selection', async () => {
    const view = await scanned()
    expect(runButton(view).text()).toBe(`清理所选（${fmtBytes(1300)}）`)
    expect(view.get('[data-test=clean-count]').text()).toBe(`共 5 项 · 总计 ${fmtBytes(1500)}`)
    expect(view.get('[data-test=clean-all]').text()).toBe('全选')
    expect(view.findAll('[data-test=clean-category]').map((r) => r.text())).toEqual(['系统', '浏览器'])
    const rows = view.findAll('[data-test=clean-row]')
    expect(rows.map((r) => r.get('.clean-path').text())).toEqual(['/t/a', '/t/c', '所有盘回收站', '/t/e', '/t/b'])
    expect(rows[2].get('.col-kind').text()).toBe('回收站')
    expect(rows[2].attributes('aria-checked')).toBe('false')

    await rows[0].trigger('click')
    expect(runButton(view).text()).toBe(`清理所选（${fmtBytes(800)}）`)
    await view.get('[data-test=clean-all]').trigger('click')
    expect(runButton(view).text()).toBe(`清理所选（${fmtBytes(1500)}）`)
    expect(view.get('[data-test=clean-all]').text()).toBe('取消全选')
    await view.get('[data-test=clean-all]').trigger('click')
    expect(runButton(view).attributes('disabled')).toBeDefined()
  })

  it('sends the ticked items in list order and shows the result', async () => {
    const view = await scanned()
    await view.findAll('[data-test=clean-row]')[1].trigger('click') // /t/c
    await runButton(view).trigger('click')
    expect(fake.calls.at(-1)).toEqual(['clean_execute', { items: [items[0], items[1], items[4]] }])
    expect(runButton(view).attributes('disabled')).toBeDefined()
    expect(view.get('[data-test=clean-scan]').attributes('disabled')).toBeDefined()

    fake.emit('clean:done', {
      errors: ['/t/a: SHFileOperation 错误码 1', '/t/b: x', '/t/e: y'],
      freedBytes: 200,
      trashedBytes: 300,
    })
    await flushPromises()
    expect(view.get('[data-test=clean-result]').text()).toBe(
      `清理完成：移入回收站 ${fmtBytes(300)} · 释放 ${fmtBytes(200)}（3 项失败：/t/a: SHFileOperation 错误码 1 等）`,
    )
    expect(view.findAll('[data-test=clean-row]')).toHaveLength(0)
    expect(view.get('[data-test=clean-empty]').text()).toBe('点击「扫描可清理项」查看')
    expect(view.find('[data-test=clean-rules]').exists()).toBe(true)
  })

  it('empties the trash only after the user confirms, in plain words', async () => {
    const view = await scanned()
    const rows = view.findAll('[data-test=clean-row]')
    await rows[2].trigger('click') // the trash
    await runButton(view).trigger('click')
    expect(fake.calls.some(([name]) => name === 'clean_execute')).toBe(false)
    const confirm = view.get('[data-test=clean-confirm]')
    expect(confirm.text()).toContain(`清空回收站会永久删除其中的全部内容（${fmtBytes(200)}），无法恢复。`)
    expect(confirm.text()).toContain('其余所选项移入回收站，可以恢复。')
    expect(runButton(view).attributes('disabled')).toBeDefined()

    await view.get('[data-test=clean-confirm-cancel]').trigger('click')
    expect(view.find('[data-test=clean-confirm]').exists()).toBe(false)
    expect(fake.calls.some(([name]) => name === 'clean_execute')).toBe(false)
    expect(rows[2].attributes('aria-checked')).toBe('true')

    await runButton(view).trigger('click')
    await view.get('[data-test=clean-confirm-empty]').trigger('click')
    expect(fake.calls.at(-1)).toEqual(['clean_execute', { items }])
  })

  it('a change of the ticks withdraws the question', async () => {
    const view = await scanned()
    await view.get('[data-test=clean-all]').trigger('click')
    await runButton(view).trigger('click')
    expect(view.find('[data-test=clean-confirm]').exists()).toBe(true)
    await view.findAll('[data-test=clean-row]')[2].trigger('click')
    expect(view.find('[data-test=clean-confirm]').exists()).toBe(false)
    await runButton(view).trigger('click')
    expect(fake.calls.at(-1)).toEqual(['clean_execute', { items: items.filter((i) => i.kind !== 'recycle_bin') }])
  })

  it('shows a rule of many items as one row with its count and total, expandable to its items', async () => {
    const view = mountView()
    await flushPromises()
    const many = Array.from({ length: 5 }, (_, n) => item(`/deb/${n}.deb`, 100 - n, '系统', '软件包下载缓存'))
    fake.emit('clean:scan-done', { items: [...many, items[0]], totalBytes: 0 })
    await flushPromises()
    const group = view.get('[data-test=clean-rule-row]')
    expect(group.text()).toContain('软件包下载缓存')
    expect(group.text()).toContain('▶ 5 项')
    expect(group.text()).toContain(fmtBytes(490))
    expect(group.attributes('aria-checked')).toBe('true')
    expect(view.findAll('[data-test=clean-row]').map((r) => r.get('.clean-path').text())).toEqual(['/t/a'])

    await group.trigger('click')
    expect(group.attributes('aria-checked')).toBe('false')
    expect(runButton(view).text()).toBe(`清理所选（${fmtBytes(500)}）`)
    await view.get('[data-test=clean-rule-expand]').trigger('click')
    expect(group.attributes('aria-checked')).toBe('false') // expanding ticks nothing
    const rows = view.findAll('[data-test=clean-row]')
    expect(rows.map((r) => r.get('.clean-path').text())).toEqual([...many.map((i) => i.path), '/t/a'])
    await rows[1].trigger('click')
    expect(view.get('[data-test=clean-rule-row]').attributes('aria-checked')).toBe('mixed')
    await view.get('[data-test=clean-rule-row]').trigger('click')
    expect(runButton(view).text()).toBe(`清理所选（${fmtBytes(990)}）`)
  })

  it("lists the rules of the back end's own table while empty", async () => {
    const view = mountView()
    await flushPromises()
    expect(view.get('[data-test=clean-rules] summary').text()).toBe('内置白名单规则（2 条，仅匹配系统/浏览器明确临时目录）')
    const names = view.findAll('[data-test=clean-rule-name]')
    expect(names.map((n) => n.text())).toEqual(['· 字体缓存', '· 缩略图缓存'])
    expect(names[0].attributes('title')).toBe('字体缓存的说明')
    expect(view.get('[data-test=clean-rules]').text()).not.toContain('Prefetch')
    expect(view.get('[data-test=clean-rules]').text()).not.toContain('注册表')
  })

  it('failures to start end the busy state', async () => {
    replies.clean_scan_items = new Error('no thread')
    const view = mountView()
    await flushPromises()
    await view.get('[data-test=clean-scan]').trigger('click')
    await flushPromises()
    expect(view.get('[data-test=clean-scan]').attributes('disabled')).toBeUndefined()
    expect(console.error).toHaveBeenCalled()
  })

  it('takes payloads with missing members', async () => {
    const view = mountView()
    await flushPromises()
    fake.emit('clean:scan-done', {} as never)
    fake.emit('clean:done', null as never)
    await flushPromises()
    expect(view.get('[data-test=clean-result]').text()).toBe(`清理完成：移入回收站 ${fmtBytes(0)} · 释放 ${fmtBytes(0)}`)
  })
})
