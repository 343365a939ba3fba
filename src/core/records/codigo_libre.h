#pragma once

#include <functional>

namespace vivi {

// How many codes one new row tries, one after another, while other transactions hold them.
inline constexpr int kIntentosCodigoLibre = 10;

// Inserts a new row under the first free code and gives the code it was stored under.
// `primer_libre(desde)` draws the first free code not below `desde` (1 at first);
// `insertar(codigo)` runs the insert under it, in the caller's transaction.
//
// A draw counts committed rows (and its own transaction's) only, so it does not see a row
// that the desktop product has inserted and not committed (its edit screens hold one for as
// long as they stay open), and the insert then meets that row. A code held so by another
// transaction (db::ClaveOcupada) is left to it: the engine undoes the failed insert alone,
// the caller's transaction goes on, and the next free code above it is tried, at most
// kIntentosCodigoLibre codes in all. Any other failure, like the last held code, throws as
// the insert threw.
int InsertarConCodigoLibre(const std::function<int(int desde)>& primer_libre,
                           const std::function<void(int codigo)>& insertar);

}  // namespace vivi
