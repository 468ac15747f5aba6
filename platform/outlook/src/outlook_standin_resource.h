/*
 * Gives the resource identifier IDR_APPLICATION its number, shared by including this header.
 */
#pragma once

#define IDR_APPLICATION 201
