/* Ids of the resources the window layer's tests use (shared by the
   resource script and the tests; plain numbers for windres). */
#pragma once

#define RF_DLG_TEST 9001
#define RF_IDC_TEST_CHECK 9011
#define RF_IDC_TEST_EDIT 9012
#define RF_IDC_TEST_SPIN 9013
#define RF_IDC_TEST_LIST 9014

#define RF_DLG_PAGE1 9101
#define RF_DLG_PAGE2 9102
#define RF_DLG_PAGE3 9103
#define RF_IDC_PAGE_EDIT 9111
#define RF_IDC_PAGE_CHECK 9112

#define RF_IDS_TEST_TITLE 32001
#define RF_IDS_TEST_ENGLISH_ONLY 32002
#define RF_IDS_TEST_NEUTRAL 32020  // a block of its own: blocks are found by language

#define RF_ICO_TEST 9300
#define RF_ICO_TEST_IMAGE 9301
#define RF_BMP_TEST 9400
