// Prints the light colour scheme that the tonal-spot seed algorithm derives
// from a seed colour, as C++ initialisers for toolkit::ColorScheme.
// Run: node seed_scheme.mjs 0xFF1769D2   (with @material/material-color-utilities 0.4 installed)
import { register } from 'node:module';

// The package imports its own files without the ".js" ending.
register('data:text/javascript,' + encodeURIComponent(`
export async function resolve(specifier, ctx, next) {
  try { return await next(specifier, ctx); } catch (e) {
    if (specifier.startsWith('.')) return next(specifier + '.js', ctx);
    throw e;
  }
}`));
const { Hct, SchemeTonalSpot, MaterialDynamicColors } = await import('@material/material-color-utilities');

const seed = Number(process.argv[2] ?? '0xFF1769D2') >>> 0;
const scheme = new SchemeTonalSpot(Hct.fromInt(seed), false, 0.0);
const roles = [
  'primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer',
  'secondary', 'onSecondary', 'secondaryContainer', 'onSecondaryContainer',
  'tertiary', 'onTertiary', 'tertiaryContainer', 'onTertiaryContainer',
  'error', 'onError', 'errorContainer', 'onErrorContainer',
  'surface', 'onSurface', 'surfaceVariant', 'onSurfaceVariant',
  'surfaceDim', 'surfaceBright', 'surfaceContainerLowest', 'surfaceContainerLow',
  'surfaceContainer', 'surfaceContainerHigh', 'surfaceContainerHighest',
  'outline', 'outlineVariant', 'shadow', 'scrim',
  'inverseSurface', 'inverseOnSurface', 'inversePrimary', 'surfaceTint',
];
for (const r of roles) {
  const c = MaterialDynamicColors[r].getArgb(scheme) >>> 0;
  console.log(`  s.${r} = 0x${c.toString(16).toUpperCase().padStart(8, '0')};`);
}
