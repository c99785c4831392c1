// Retrofit steps that change one option of the vehicle's ZCS without the
// coding library (progbld's CS_AENDERN, then the changed key stored in the
// generator interface), and the test for an element of the vehicle order.
//
// One thread at a time; nothing throws.
#pragma once

#include <cstdint>

#include "conversion/core/convstate.h"

// Sets (setzen non-zero) or clears option `option` in the generator's GM, SA
// and VN for the vehicle type: 2033 the changed key stored (each part checked
// by progbld); 2031 progbld refused the option (exit code 1); 2034 any other
// failure (nothing is stored when progbld failed).
RetEvent bkAendern(int16_t fzg_typ, uint16_t option, int16_t setzen);
// The climate-control retrofit: clears option 823 for the series table's
// climate-control series. 2034 without starting progbld unless the item is 4
// and the current menu is 4; otherwise as bkAendern.
RetEvent bkAendernIhka(int16_t item);

// 1 when the current vehicle order holds the element among the elements of the
// kind (its first character selects them), case ignored; else 0 (also when the
// coding library cannot list the order). The result is traced.
int tstFaElement(const char* art, const char* element);
