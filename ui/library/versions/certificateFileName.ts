// The name a certificate is saved under: the song title made safe for every
// file system the file may travel to, then the authority's date.

const MAX_NAME = 60;
const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;

export function certificateFileName(title: string, genTime: string): string {
  const date = genTime.slice(0, 10);
  let name = title
    .replace(/[\u0000-\u001f]/g, ' ')
    .replace(/[<>:"/\\|?*]/g, '-')
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/[. ]+$/, '');
  if (name.length > MAX_NAME) name = name.slice(0, MAX_NAME).trimEnd();
  if (/^[-\s]*$/.test(name)) name = 'song';
  else if (RESERVED.test(name)) name += '-song';
  return `${name} - timestamp ${date}.spts`;
}

/** The file's contents: the service's certificate, unchanged, as it verifies on its own. */
export function certificateFileText(certificate: unknown): string {
  return JSON.stringify(certificate, null, 2) + '\n';
}
