// What the engine's fonts ask of the GDI text area beyond GDI itself.
#pragma once

namespace tavo::gdi {

// Changes whenever the font root does: fonts realised before stand on
// other files.
unsigned FontRootGeneration();

}  // namespace tavo::gdi
