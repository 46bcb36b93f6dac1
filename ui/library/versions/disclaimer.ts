// Shown wherever certificates are made or listed: what a timestamp proves and what it does not.
export const TIMESTAMP_DISCLAIMER =
  'A timestamp is not a copyright registration and does not replace one. In the United States your lyrics are protected from the moment you write them, ' +
  'but registration with the U.S. Copyright Office is required before you can file an infringement suit, and registering early is what makes ' +
  'statutory damages and attorney’s fees available. ' +
  'A timestamp is evidence of WHEN your work existed. It does not create, register, or transfer any rights. Songloft Zez does not provide legal advice.';
