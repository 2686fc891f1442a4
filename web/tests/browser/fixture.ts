// A small register that looks like a team's daily work: four domains, platforms, models, and
// 26 requirements across them (two inactive, one with a five-line summary).
import { Seeder, type Service } from './harness'

export interface Seeded {
  domains: Record<string, number>
  platforms: Record<string, number>
  models: Record<string, number>
  ids: Record<string, number>
}

const names = [
  '以太网驱动开发', '时间同步精度校准', '系统启动时间优化', '日志轮转与压缩', '固件在线升级',
  '看门狗复位策略', '存储坏块管理', '温度监控告警', '电源管理休眠唤醒', '串口调试通道',
  '网络配置持久化', '诊断数据上报', '安全启动校验', '时钟源切换', '多核负载均衡',
  '文件系统只读保护', '远程配置下发', '设备身份证书', '接口速率自协商', '异常断电恢复',
  '生产测试模式', '维护交付清单',
]

export async function seedRegister(service: Service): Promise<Seeded> {
  const s = new Seeder(service)
  const ethernet = await s.dict('functional-domains', '以太网', 'ETHERNET', true, 20)
  const storage = await s.dict('functional-domains', '存储管理', 'STORAGE', true, 30)
  const legacy = await s.dict('functional-domains', '旧版诊断', 'LEGACY', false, 40)
  const domains = Object.fromEntries((await s.all('functional-domains')).map((d) => [d.code, d.id]))
  const platforms: Record<string, number> = {}
  for (const name of ['平台 A', '平台 B', '车载网关 X1']) platforms[name] = (await s.dict('platforms', name)).id
  const models: Record<string, number> = {}
  for (const name of ['M100', 'M200', 'M300 Pro']) models[name] = (await s.dict('models', name)).id
  void ethernet
  void storage
  void legacy

  const ids: Record<string, number> = {}
  const domainCycle = ['SYSTEM', 'ETHERNET', 'TIMESYNC', 'STORAGE']
  for (const [i, name] of names.entries()) {
    ids[name] = await s.requirement({
      domain: domainCycle[i % domainCycle.length],
      name,
      registered_on: `2025-0${1 + (i % 6)}-${String(10 + (i % 18))}`,
      description: [`${name}：第一行说明适用条件。`, '第二行写明验收标准。', '第三行不出现在摘要里。'],
      platforms: i % 3 === 0 ? 'all' : i % 3 === 1 ? ['平台 A'] : ['平台 B', '车载网关 X1'],
      models: i % 4 === 0 ? 'all' : ['M100', 'M200'],
      tags: i % 5 === 0 ? ['安全', '量产'] : ['量产'],
      specials: i % 7 === 0 ? [{ tag: '平台 A 专项', lines: ['专项内容'] }] : [],
    })
  }
  ids['五行摘要需求'] = await s.requirement({
    domain: 'SYSTEM',
    name: '五行摘要需求',
    summary: ['摘要一', '摘要二', '摘要三', '摘要四', '摘要五'],
    description: ['不应出现的默认描述'],
    platforms: 'unspecified',
    models: 'unspecified',
  })
  ids['已失效的旧需求'] = await s.requirement({ domain: 'SYSTEM', name: '已失效的旧需求', status: 'inactive' })
  ids['另一条失效需求'] = await s.requirement({ domain: 'ETHERNET', name: '另一条失效需求', status: 'inactive' })
  ids['存储扩容评估'] = await s.requirement({ domain: 'STORAGE', name: '存储扩容评估', platforms: ['车载网关 X1'] })
  return { domains, platforms, models, ids }
}
