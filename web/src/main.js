import { createApp } from 'vue'
import App from './App.vue'
import { startLogger } from './core/logger.js'
import './style.css'

startLogger()
createApp(App).mount('#app')
