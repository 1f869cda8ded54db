#pragma once

#include <QString>

namespace koral {

// The filter lists a run of the book writes before its queries read them: list 2 (entry
// categories), list 1 (CFOP codes), list 9 (the companies of the chosen group).

// Rewrites the three lists in the order 2, 1, 9. A memo holds one code a line, trimmed, blank
// lines skipped; an empty memo writes the single value 0, which lets every value through. A line
// that is not a whole number stops the run: its list keeps the rows written before it and the lists
// not reached keep their previous rows.
void writeFilterLists(const QString &memoCategorias,
                      const QString &memoCfop,
                      const QString &empresasAgrupadas);

// Deletes the three lists: a run's lists are its own and go when it ends.
void clearFilterLists();

} // namespace koral
