// Launchers of the date-and-reminder popover and the edit popover, as the to-do views call them.
// The popover windows' own launchers are not in this page yet; until they are, opening does
// nothing and the views keep working without the popovers.
export async function openDatePop(_item, _element) {}

export async function openEditPopDraft(_draft, _extras, _element) {}
