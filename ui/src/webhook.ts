// Pure parts of a webhook's test send.

// What a successful test send shows: the receiver's status where the client could tell it.
export function testAnswerText(status: number): string {
  return status > 0 ? `测试消息已送达（HTTP ${status}）` : '测试消息已送达'
}
