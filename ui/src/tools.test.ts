import { flushPromises, mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { DriveType, type ConfigReply, type ScanSummary, type UsageReport } from './api'
import { samples } from './contract.samples'
import { fmtBytes } from './format'
import { installFakeBackEnd, type FakeBackEnd, type Replies } from './test-transport'
import { newAlertRule } from './alerts'
import { forgetPortable } from './portable'
import { reportFileName } from './report'
import AlertView from './views/AlertView.vue'
import ReportView from './views/ReportView.vue'
import SettingsView from './views/SettingsView.vue'

let replies: Replies
let fake: FakeBackEnd
const drive = samples.commands.list_drives.reply[0]
const config = (): ConfigReply => ({
  platform: 'linux',
  general: { theme: 'dark', locale: 'zh-CN', autoStart: false },
  scan: { skipNetworkDrives: true, fileSizeThresholdMb: 0 },
  alert: { intervalMinutes: 30, desktopNotifications: true },
  enterprise: { reportWebhookUrl: '' },
  alertRules: [{ id: 'rule-1', driveLetter: '/', thresholdPercent: 90, webhookUrl: 'http://h/x', enabled: true }],
  cleanRules: [],
})
const names = () => fake.calls.map((c) => c[0])
const lastCall = (name: string) => fake.calls.filter((c) => c[0] === name).at(-1)?.[1]
const summary = ref<ScanSummary | null>(null)
const mountView = (view: unknown) => mount(view as never, { global: { provide: { fmtBytes, appState: { summary, measure: ref('disk') } } } })

beforeEach(() => {
  replies = {
    get_config: config(),
    list_drives: [
      { ...drive, letter: '/boot', label: '', drive_type: DriveType.removable },
      { ...drive, letter: '/home', label: '', drive_type: DriveType.fixed },
    ],
  }
  fake = installFakeBackEnd(() => replies)
  summary.value = null
  forgetPortable()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

describe('tool helpers', () => {
  it.each([
    ['D:', 'Tallowmere-report-D.json'],
    ['C:\\', 'Tallowmere-report-C_.json'],
    ['/', 'Tallowmere-report-_.json'],
    ['/home/me', 'Tallowmere-report-_home_me.json'],
    ['', 'Tallowmere-report-.json'],
  ])('report file name for drive %j', (drive, name) => {
    expect(reportFileName(drive)).toBe(name)
  })

  it("a new alert rule watches the first fixed disk, else the system's usual one", () => {
    const usb = { letter: '/boot', label: '', drive_type: DriveType.removable }
    expect(newAlertRule([usb, { letter: '/data', label: '', drive_type: DriveType.fixed }], 42, '/')).toEqual({
      id: 'rule-42',
      driveLetter: '/data',
      thresholdPercent: 90,
      webhookUrl: '',
      enabled: true,
    })
    expect(newAlertRule([usb], 7, 'C:').driveLetter).toBe('C:')
    expect(newAlertRule([usb], 7, '/').driveLetter).toBe('/')
  })
})

describe('alert view', () => {
  it('edits rules in place and stores them only on save', async () => {
    replies.save_alert_settings = null
    const view = mountView(AlertView)
    await flushPromises()
    expect(view.findAll('[data-test=alert-rule]')).toHaveLength(1)
    expect(view.text()).toContain('告警规则（1）')

    await view.get('[data-test=alert-add]').trigger('click')
    expect(view.findAll('[data-test=alert-rule]')).toHaveLength(2)
    expect((view.findAll('[data-test=rule-drive]')[1].element as HTMLSelectElement).value).toBe('/home')
    await view.findAll('[data-test=rule-remove]')[0].trigger('click')
    await view.get('[data-test=rule-threshold]').setValue('95')
    await view.get('[data-test=rule-enabled]').trigger('click')
    expect(view.get('[data-test=rule-enabled]').attributes('title')).toBe('已停用')
    await view.get('[data-test=alert-interval]').setValue('15')
    expect(names()).not.toContain('save_alert_settings')

    await view.get('[data-test=alert-save]').trigger('click')
    await flushPromises()
    const saved = lastCall('save_alert_settings') as { alert: { intervalMinutes: number }; alertRules: Record<string, unknown>[] }
    expect(saved.alert.intervalMinutes).toBe(15)
    expect(saved.alertRules).toHaveLength(1)
    expect(saved.alertRules[0]).toMatchObject({ driveLetter: '/home', thresholdPercent: 95, enabled: false, webhookUrl: '' })
    expect(view.find('[data-test=alert-saved]').exists()).toBe(true)
  })

  it('shows why a save failed and keeps the edits', async () => {
    replies.save_alert_settings = new Error('webhook 地址无效：ftp://x')
    const view = mountView(AlertView)
    await flushPromises()
    await view.get('[data-test=rule-webhook]').setValue('ftp://x')
    await view.get('[data-test=alert-save]').trigger('click')
    await flushPromises()
    expect(view.get('[data-test=alert-error]').text()).toBe('webhook 地址无效：ftp://x')
    expect(view.find('[data-test=alert-saved]').exists()).toBe(false)
    expect((view.get('[data-test=rule-webhook]').element as HTMLInputElement).value).toBe('ftp://x')
    replies.save_alert_settings = null
    await view.get('[data-test=alert-save]').trigger('click')
    await flushPromises()
    expect(view.find('[data-test=alert-error]').exists()).toBe(false)
    expect(view.find('[data-test=alert-saved]').exists()).toBe(true)
  })

  it.each([
    ['alert-interval', '0', '检查间隔（分钟）须为 1–1440 的整数'],
    ['alert-interval', '1441', '检查间隔（分钟）须为 1–1440 的整数'],
    ['alert-interval', '2.5', '检查间隔（分钟）须为 1–1440 的整数'],
    ['alert-interval', '', '检查间隔（分钟）须为 1–1440 的整数'],
    ['rule-threshold', '150', '告警阈值（%）须为 1–99 的整数'],
    ['rule-threshold', '0', '告警阈值（%）须为 1–99 的整数'],
  ])('refuses %s = %j in the form, showing the range, before saving', async (field, value, text) => {
    replies.save_alert_settings = null
    const view = mountView(AlertView)
    await flushPromises()
    await view.get(`[data-test=${field}]`).setValue(value)
    expect(view.get(`[data-test=${field}]`).attributes('aria-invalid')).toBe('true')
    expect(view.get(`[data-test=${field}-range]`).text()).toMatch(/^（1–(1440|99)）$/)
    await view.get('[data-test=alert-save]').trigger('click')
    await flushPromises()
    expect(view.get('[data-test=alert-error]').text()).toBe(text)
    expect(names()).not.toContain('save_alert_settings')
  })

  it.each([
    ['alert-interval', '1'],
    ['alert-interval', '1440'],
    ['rule-threshold', '1'],
    ['rule-threshold', '99'],
  ])('takes %s = %s, the edge of its range', async (field, value) => {
    replies.save_alert_settings = null
    const view = mountView(AlertView)
    await flushPromises()
    await view.get(`[data-test=${field}]`).setValue(value)
    await view.get('[data-test=alert-save]').trigger('click')
    await flushPromises()
    expect(names()).toContain('save_alert_settings')
  })

  it('leaving without saving stores nothing', async () => {
    const view = mountView(AlertView)
    await flushPromises()
    await view.get('[data-test=rule-remove]').trigger('click')
    view.unmount()
    expect(names()).toEqual(['get_config', 'list_drives'])
  })

  it('turns desktop notifications off with the other alert settings', async () => {
    replies.save_alert_settings = null
    const view = mountView(AlertView)
    await flushPromises()
    const toggle = view.get('[data-test=alert-desktop-notifications]')
    expect(toggle.attributes('aria-checked')).toBe('true')
    await toggle.trigger('click')
    expect(names()).not.toContain('save_alert_settings')
    await view.get('[data-test=alert-save]').trigger('click')
    await flushPromises()
    expect(lastCall('save_alert_settings')).toMatchObject({ alert: { intervalMinutes: 30, desktopNotifications: false } })
  })

  it('sends a test to the address as typed and shows the answer in place of the last one', async () => {
    const closed = 'Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn\'t connect to server'
    replies.webhook_send_test = ({ url }) => {
      if (url.includes(':9/')) throw closed // as the transport rejects: with the text
      return 204
    }
    const view = mountView(AlertView)
    await flushPromises()
    const rule = view.get('[data-test=alert-rule]')
    await rule.get('[data-test=webhook-test]').trigger('click')
    await flushPromises()
    expect(lastCall('webhook_send_test')).toEqual({ url: 'http://h/x', kind: 'alert' })
    expect(rule.get('[data-test=webhook-test-answer]').text()).toBe('测试消息已送达（HTTP 204）')
    expect(rule.get('[data-test=webhook-test-answer]').classes()).toContain('msg-ok')

    // A new address drops the old answer; a closed port shows the client's error.
    await rule.get('[data-test=rule-webhook]').setValue('http://127.0.0.1:9/hook')
    expect(rule.find('[data-test=webhook-test-answer]').exists()).toBe(false)
    await rule.get('[data-test=webhook-test]').trigger('click')
    await flushPromises()
    expect(rule.get('[data-test=webhook-test-answer]').text()).toBe(closed)
    expect(rule.get('[data-test=webhook-test-answer]').classes()).toContain('msg-bad')
    // Nothing is saved by a test.
    expect(names()).not.toContain('save_alert_settings')

    await rule.get('[data-test=rule-webhook]').setValue('  ')
    expect(rule.get('[data-test=webhook-test]').attributes('disabled')).toBeDefined()
  })

  it.each([
    ['windows', '还没有规则——点击「添加规则」为 C 盘设置第一条告警', 'C:'],
    ['linux', '还没有规则——点击「添加规则」为根分区 / 设置第一条告警', '/'],
  ] as const)('shows the empty text and the message sample in the words of %s', async (platform, empty, drive) => {
    replies.get_config = { ...config(), platform, alertRules: [] }
    const view = mountView(AlertView)
    await flushPromises()
    expect(view.get('[data-test=alert-empty]').text()).toBe(empty)
    const sample = JSON.parse(view.get('[data-test=alert-sample]').text())
    expect(Object.keys(sample)).toEqual(['event', 'drive', 'usedPercent', 'thresholdPercent', 'totalBytes', 'freeBytes', 'time', 'app'])
    expect(sample.drive).toBe(drive)
    expect(sample.time).toMatch(/\+08:00$/)
  })
})

describe('settings view', () => {
  beforeEach(() => {
    replies.save_general = null
    replies.save_scan_settings = null
    replies.apply_app_theme = null
    replies.open_url = null
  })

  it("adds and removes cleaning rules of the user's own, showing the back end's refusal", async () => {
    const kept = { id: 'user-1', folder: '/data/logs', pattern: '*.log', minAgeDays: 7 }
    replies.get_config = { ...config(), cleanRules: [kept] }
    let refusal: string | null = '/etc: 不能清理系统文件夹 /etc'
    replies.save_clean_rules = () => {
      if (refusal) throw refusal
      return null
    }
    const view = mountView(SettingsView)
    await flushPromises()
    expect(view.findAll('[data-test=user-rule]').map((r) => r.text())).toEqual(['/data/logs · *.log · 7 天未改动删除'])

    await view.get('[data-test=user-rule-folder]').setValue('/etc')
    await view.get('[data-test=user-rule-add]').trigger('click')
    await flushPromises()
    expect(view.get('[data-test=user-rule-error]').text()).toBe('/etc: 不能清理系统文件夹 /etc')
    expect(view.findAll('[data-test=user-rule]')).toHaveLength(1)

    refusal = null
    await view.get('[data-test=user-rule-folder]').setValue(' /home/me/tmp ')
    await view.get('[data-test=user-rule-age]').setValue('3')
    await view.get('[data-test=user-rule-add]').trigger('click')
    await flushPromises()
    const sent = lastCall('save_clean_rules') as { cleanRules: { folder: string; pattern: string; minAgeDays: number }[] }
    expect(sent.cleanRules.map((r) => [r.folder, r.pattern, r.minAgeDays])).toEqual([
      ['/data/logs', '*.log', 7],
      ['/home/me/tmp', '', 3],
    ])
    expect(view.findAll('[data-test=user-rule]').map((r) => r.text())).toEqual([
      '/data/logs · *.log · 7 天未改动删除',
      '/home/me/tmp · 每一项 · 3 天未改动删除',
    ])
    expect(view.find('[data-test=user-rule-error]').exists()).toBe(false)

    await view.get('[data-test=user-rule-remove]').trigger('click')
    await flushPromises()
    expect((lastCall('save_clean_rules') as { cleanRules: unknown[] }).cleanRules).toHaveLength(1)
    expect(view.findAll('[data-test=user-rule]')).toHaveLength(1)
  })

  it('saves the theme, applies it and confirms', async () => {
    replies.is_portable = true
    const view = mountView(SettingsView)
    await flushPromises()
    expect(view.find('[data-test=autostart-toggle]').exists()).toBe(false)
    await view.get('[data-test=theme-select]').setValue('light')
    await flushPromises()
    expect(lastCall('save_general')).toEqual({ general: { theme: 'light', locale: 'zh-CN', autoStart: false } })
    expect(lastCall('apply_app_theme')).toEqual({ preference: 'light' })
    expect(document.documentElement.getAttribute('data-theme')).toBe('light')
    expect(view.find('[data-test=general-saved]').exists()).toBe(true)
  })

  it.each([
    ['theme-select', 'save_general', 'general-error'],
    ['autostart-toggle', 'save_general', 'general-error'],
    ['skip-network-toggle', 'save_scan_settings', 'scan-settings-error'],
  ] as const)('a refused %s save shows its text and puts the form back', async (control, command, errorTest) => {
    replies.is_portable = false
    replies[command] = new Error('无法写入 config.json: 只读文件系统')
    const view = mountView(SettingsView)
    await flushPromises()
    if (control === 'theme-select') await view.get('[data-test=theme-select]').setValue('light')
    else await view.get(`[data-test=${control}]`).trigger('click')
    await flushPromises()
    expect(view.get(`[data-test=${errorTest}]`).text()).toBe('无法写入 config.json: 只读文件系统')
    expect(names()).not.toContain('apply_app_theme')
    expect((view.get('[data-test=theme-select]').element as HTMLSelectElement).value).toBe('dark')
    expect(view.get('[data-test=autostart-toggle]').attributes('aria-checked')).toBe('false')
    expect(view.get('[data-test=skip-network-toggle]').attributes('aria-checked')).toBe('true')
  })

  it('shows a failed export and a failed site opening', async () => {
    replies.export_diagnostics = new Error('诊断目录不可用')
    replies.open_url = new Error('没有可用的浏览器')
    const view = mountView(SettingsView)
    await flushPromises()
    await view.get('[data-test=export-diagnostics]').trigger('click')
    await view.get('[data-test=open-site]').trigger('click')
    await flushPromises()
    expect(view.get('[data-test=export-path]').text()).toBe('诊断目录不可用')
    expect(view.get('[data-test=open-site-error]').text()).toBe('没有可用的浏览器')
  })

  it('offers auto-start only when not portable, and flips it', async () => {
    replies.is_portable = false
    const view = mountView(SettingsView)
    await flushPromises()
    await view.get('[data-test=autostart-toggle]').trigger('click')
    await flushPromises()
    expect(lastCall('save_general')).toMatchObject({ general: { autoStart: true } })
    // Asked once per page.
    mountView(SettingsView)
    await flushPromises()
    expect(names().filter((n) => n === 'is_portable')).toHaveLength(1)
  })

  it('an unknown portable answer hides auto-start', async () => {
    replies.is_portable = new Error('boom')
    const view = mountView(SettingsView)
    await flushPromises()
    expect(view.find('[data-test=autostart-toggle]').exists()).toBe(false)
  })

  it('saves the network-drive preference, exports diagnostics and opens the site', async () => {
    replies.is_portable = true
    replies.export_diagnostics = '/tmp/Tallowmere/diagnostics-2026.json'
    const view = mountView(SettingsView)
    await flushPromises()
    await view.get('[data-test=skip-network-toggle]').trigger('click')
    await flushPromises()
    expect(lastCall('save_scan_settings')).toEqual({ scan: { skipNetworkDrives: false, fileSizeThresholdMb: 0 } })
    expect(view.find('[data-test=scan-saved]').exists()).toBe(true)
    await view.get('[data-test=export-diagnostics]').trigger('click')
    await flushPromises()
    expect(view.get('[data-test=export-path]').text()).toBe('/tmp/Tallowmere/diagnostics-2026.json')
    await view.get('[data-test=open-site]').trigger('click')
    expect(lastCall('open_url')).toEqual({ url: 'https://tallowmere.app/' })
  })
})

describe('report view', () => {
  const report: UsageReport = {
    ...samples.commands.report_generate.reply,
    drive: '/',
    usedBytes: 873,
    totalBytes: 1000,
    usedPercent: 87.3,
    fileCount: 12345,
    dirCount: 67,
    topDirs: [{ path: '/usr', size: 600 }],
    topFiles: [{ path: '/usr/big.iso', name: 'big.iso', size: 500 }],
  }

  it('generates, shows, sends and saves a report', async () => {
    replies.report_generate = report
    replies.report_send = null
    replies['plugin:dialog|save'] = '/root/Downloads/Tallowmere-report-_.json'
    replies.report_save = ({ path }) => path
    const view = mountView(ReportView)
    await flushPromises()
    expect(view.get('[data-test=report-empty]').text()).toBe('先扫描一个盘，再点击「生成报表」')
    expect(view.get('[data-test=report-send]').attributes('disabled')).toBeDefined()
    expect(view.get('[data-test=report-save]').attributes('disabled')).toBeDefined()

    await view.get('[data-test=report-generate]').trigger('click')
    await flushPromises()
    expect(view.get('[data-test=report-status]').text()).toBe('报表已生成')
    const card = view.get('[data-test=report-card]').text()
    expect(card).toContain(`已用 ${fmtBytes(873)} / ${fmtBytes(1000)}（87.3%）`)
    expect(card).toContain('12,345 文件 · 67 目录')
    expect(view.findAll('[data-test=report-dir]').map((r) => r.text())).toEqual([`/usr${fmtBytes(600)}`])
    expect(view.findAll('[data-test=report-file]').map((r) => r.text())).toEqual([`1big.iso${fmtBytes(500)}`])

    await view.get('[data-test=report-send]').trigger('click')
    await flushPromises()
    expect(view.get('[data-test=report-status]').text()).toBe('报表已回传至 webhook')

    await view.get('[data-test=report-save]').trigger('click')
    await flushPromises()
    expect(lastCall('plugin:dialog|save')).toEqual({
      options: { defaultPath: 'Tallowmere-report-_.json', filters: [{ name: 'JSON', extensions: ['json'] }] },
    })
    expect(lastCall('report_save')).toEqual({ path: '/root/Downloads/Tallowmere-report-_.json' })
    expect(view.get('[data-test=report-status]').text()).toBe('已保存：/root/Downloads/Tallowmere-report-_.json')
  })

  it('shows failures as their text and a cancelled dialog does nothing', async () => {
    replies.report_generate = new Error('请先扫描一个盘')
    const view = mountView(ReportView)
    await flushPromises()
    await view.get('[data-test=report-generate]').trigger('click')
    await flushPromises()
    expect(view.get('[data-test=report-status]').text()).toBe('请先扫描一个盘')
    expect(view.get('[data-test=report-generate]').attributes('disabled')).toBeUndefined()

    replies.report_generate = report
    replies['plugin:dialog|save'] = null
    await view.get('[data-test=report-generate]').trigger('click')
    await flushPromises()
    await view.get('[data-test=report-save]').trigger('click')
    await flushPromises()
    expect(names()).not.toContain('report_save')

    replies.report_send = new Error('未配置回传 webhook（设置页企业版设置）')
    await view.get('[data-test=report-send]').trigger('click')
    await flushPromises()
    expect(view.get('[data-test=report-status]').text()).toBe('未配置回传 webhook（设置页企业版设置）')
  })

  it('forgets a generated report when a new scan replaces the result', async () => {
    summary.value = samples.commands.scan_get_summary.reply
    replies.report_generate = report
    const view = mountView(ReportView)
    await flushPromises()
    await view.get('[data-test=report-generate]').trigger('click')
    await flushPromises()
    expect(view.find('[data-test=report-card]').exists()).toBe(true)
    summary.value = { ...samples.commands.scan_get_summary.reply }
    await flushPromises()
    expect(view.find('[data-test=report-card]').exists()).toBe(false)
    expect(view.find('[data-test=report-status]').exists()).toBe(false)
  })

  it('sends a test to the report-back address with its own kind', async () => {
    replies.save_enterprise_settings = null
    replies.webhook_send_test = 0
    const view = mountView(ReportView)
    await flushPromises()
    expect(view.get('[data-test=webhook-test]').attributes('disabled')).toBeDefined()
    await view.get('[data-test=report-webhook]').setValue('https://hq.example/collect')
    await view.get('[data-test=webhook-test]').trigger('click')
    await flushPromises()
    expect(lastCall('webhook_send_test')).toEqual({ url: 'https://hq.example/collect', kind: 'report' })
    expect(view.get('[data-test=webhook-test-answer]').text()).toBe('测试消息已送达')
  })

  it('stores the report-back address on blur with only that field', async () => {
    replies.save_enterprise_settings = null
    const view = mountView(ReportView)
    await flushPromises()
    const field = view.get('[data-test=report-webhook]')
    await field.setValue('https://hq.example/collect')
    await field.trigger('blur')
    await flushPromises()
    expect(lastCall('save_enterprise_settings')).toEqual({ enterprise: { reportWebhookUrl: 'https://hq.example/collect' } })
    expect(view.get('[data-test=report-webhook-status]').text()).toBe('回传地址已保存')
  })
})
