#pragma once
// A folder that the order does not list: refused even though it includes nothing.
