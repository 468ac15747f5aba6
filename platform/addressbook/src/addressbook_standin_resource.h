/*
 * Defines the numeric resource identifier shared by whatever includes this header.
 */
#pragma once

#define IDR_ADDRESS_BOOK_ROOT 101
