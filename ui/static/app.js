// Minimal page: shows that the back end answers until the full interface lands.
fetch('/ipc/invoke/get_config', { method: 'POST', body: '{}' })
  .then((r) => (r.ok ? r.json() : Promise.reject(new Error(String(r.status)))))
  .then((config) => {
    document.getElementById('status').textContent = '后端已连接 · 主题 ' + config.general.theme;
  })
  .catch((e) => {
    document.getElementById('status').textContent = '无法连接后端: ' + e.message;
  });
