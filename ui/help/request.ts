// What a view asks for when it opens the help centre.
export interface HelpRequest {
  articleId?: string;
  /** The id of a heading within that article, scrolled to once it is shown. */
  anchor?: string;
}
