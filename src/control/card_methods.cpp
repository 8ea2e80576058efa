/*
 * Registers the handlers for the methods that copy the control's stored state and for the
 * card-data and conversion methods, each bound by name to the dispatch identifier the method table
 * gives it.
 */
#include "control/dispatch.h"

namespace varnok64 {

// HandlerTable::Set replaces any handler already stored for an identifier, so if two groups bind
// one name, the group registered later wins; Handlers registers this group second.
void RegisterCardMethods(HandlerTable& table) {
  // Copies of the control state.
  VARNOK64_BIND(table, GetEncryptRN2);
  VARNOK64_BIND(table, GetEncryptHashRN2);
  VARNOK64_BIND(table, GetSessionKeyHash);
  VARNOK64_BIND(table, GetRespData);
  VARNOK64_BIND(table, GetClearImportAccount);
  VARNOK64_BIND(table, GetEncImportAccount);
  VARNOK64_BIND(table, GetClearCommAcc);
  VARNOK64_BIND(table, GetEncCommAcc);
  VARNOK64_BIND(table, GetRespSNUM);
  VARNOK64_BIND(table, GetRespTAC);
  VARNOK64_BIND(table, GetRespDateTime);
  VARNOK64_BIND(table, GetTransactionIssuer);
  VARNOK64_BIND(table, GetTransactionRemark);
  VARNOK64_BIND(table, GetTransactionAccount);
  VARNOK64_BIND(table, GetRespLength);
  VARNOK64_BIND(table, GetClearFileName);
  VARNOK64_BIND(table, GetEncFileName);
  VARNOK64_BIND(table, GetEF1001TotalAccounts);
  VARNOK64_BIND(table, GetEF1001Account);
  VARNOK64_BIND(table, GetEF1002TotalAccounts);
  VARNOK64_BIND(table, GetEF1002Account);

  // Card data and conversions.
  VARNOK64_BIND(table, ListEF1001Accounts);
  VARNOK64_BIND(table, ListEF1002Accounts);
  VARNOK64_BIND(table, GetIssuerBank);
  VARNOK64_BIND(table, GetICCRemark);
  VARNOK64_BIND(table, ReadCardSN);
  VARNOK64_BIND(table, ConvertIntToHex);
  VARNOK64_BIND(table, ConvertHexToInt);
}

}  // namespace varnok64
