// Launchers of the date-and-reminder popover and the edit popover, as the to-do views call them.
export { openDatePop, openEditPopDraft } from '../../popovers/launchers.js'
