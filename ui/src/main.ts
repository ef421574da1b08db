import { createApp } from 'vue'
import App from './App.vue'
import { installDiagnosticsHook } from './diagnostics'
import './style.css'

// Under Vite's development server there is no back end to report to.
if (!import.meta.env.DEV) installDiagnosticsHook()

createApp(App).mount('#app')
