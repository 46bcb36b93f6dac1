import { service } from '../account/serviceClient';

/** Reads a photographed lyric sheet through the writing assistant; the image goes as Base64 without a data-URL prefix. */
export async function transcribeImage(image: { base64: string; mediaType: string }): Promise<string> {
  const mimeType = image.mediaType as 'image/jpeg' | 'image/png' | 'image/webp';
  const { text } = await service().ai.transcribeImage.mutate({ imageBase64: image.base64, mimeType });
  return text;
}
