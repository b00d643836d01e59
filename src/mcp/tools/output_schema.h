// The JSON Schemas of what the market-data tools return: each describes exactly the records
// their results carry (every member present, optional ones as null, no others).
#pragma once

#include "base/json_io.h"

namespace tevra::mcp {

Json search_output_schema();       // {"symbols": [search item]}
Json quote_output_schema();        // a quote
Json multi_quote_output_schema();  // {"quotes": [quote]}
Json orderbook_output_schema();    // {"asks": [level], "bids": [level], "symbol"}
Json chart_output_schema();        // {"candles": [row], "period", "symbol"}

}  // namespace tevra::mcp
