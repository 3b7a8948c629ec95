// The tables of the suite's sales and production modules that this module
// opens only to read the width of their item index: each by a dictionary id
// and the name the width check shows for it.  Their entries require no
// fields and name no indexes, so that opening one never creates, rebuilds
// or indexes another module's file: a table of a module that is not there
// simply cannot be opened.
#pragma once

#include <span>

namespace data {

struct NamedTable {
  int id;
  const char* name;  // shown as name + ".dbf"
};

// The sales module: packaging movements, invoice-correction lines, invoice
// lines, client prices and client discounts, each with the item index in
// `INDEKS`.
std::span<const NamedTable> SalesItemTables();
// The production module: plans, cost calculations and reports with the
// product's `SYMBOL`; reports, product cards, elements, order lines,
// technologies and their lines, instructions with the item index `SWW`.
std::span<const NamedTable> ProductionSymbolTables();
std::span<const NamedTable> ProductionItemTables();

}  // namespace data
