// The platform words a Linux desktop gives the pages (the settings view's
// platformWords); the fixtures carry the Windows build's.
export const LINUX_WORDS = {
  product: 'Quarn for Linux',
  startAtLogin: 'Start when you log in',
  startsAtLogin: 'Quarn lives in the system tray and starts when you log in.',
  launchAtLoginDetail: 'Start Quarn when you log in',
  followSystem: 'Follow the system',
  fromSystem: 'from your system',
  installsRecognition: 'your system installs them',
  readsImages: 'Your system can read text in this language from images',
  installRecognitionWhere: "from your system's packages",
};
