// Pure parts of the report view.
import { separatorsToUnderscores } from './paths'

// "Tallowmere-report-D.json" for drive "D:". A drive that is a path ("/", "/home") must not
// turn the name into a path, so separators become "_".
export function reportFileName(drive: string): string {
  return `Tallowmere-report-${separatorsToUnderscores(drive.replace(':', ''))}.json`
}
