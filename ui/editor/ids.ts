/**
 * The title field's id, for code that must find the field without loading the
 * editor's own (the guard's "Enter title"). The editor gives its field this id.
 */
export const TITLE_INPUT_ID = 'song-title-input';
